// Tells the window when nobody has used it for a while: any key, pointer, wheel or touch event
// of the application restarts the count. `minutes` 0 turns it off. UI thread.
#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace qm::ui {

class IdleWatch : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int minutes READ minutes WRITE setMinutes NOTIFY minutesChanged)
  // Milliseconds per "minute"; tests shorten it.
  Q_PROPERTY(int minuteLength READ minuteLength WRITE setMinuteLength NOTIFY minutesChanged)

 public:
  explicit IdleWatch(QObject* parent = nullptr);
  ~IdleWatch() override;

  int minutes() const { return minutes_; }
  void setMinutes(int minutes);
  int minuteLength() const { return minuteLength_; }
  void setMinuteLength(int milliseconds);

 Q_SIGNALS:
  void minutesChanged();
  // The set time has passed without input.
  void idle();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void restart();

  QTimer timer_;
  int minutes_ = 0;
  int minuteLength_ = 60 * 1000;
};

}  // namespace qm::ui
