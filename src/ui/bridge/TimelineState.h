// The open room's timeline for the chat screen: the entry list model and the timeline's flags,
// plus sending and asking for display texts. Fed by snapshots; actions go to the timeline's
// adapter. Lives on the UI thread.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "bridge/TimelineActions.h"
#include "bridge/TimelineModel.h"
#include "bridge/TimelineSnapshot.h"

namespace qm::ui {

class TimelineState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Part of the bridge.")
  Q_PROPERTY(TimelineModel* model READ model CONSTANT)
  Q_PROPERTY(QString roomId READ roomId NOTIFY changed)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool offlineLocked READ offlineLocked NOTIFY changed)

 public:
  explicit TimelineState(QObject* parent = nullptr);

  TimelineModel* model() { return &model_; }
  QString roomId() const { return snapshot_.roomId; }
  bool loaded() const { return snapshot_.loaded; }
  bool offlineLocked() const { return snapshot_.offlineLocked; }

  // Sends the trimmed text to the room; false (nothing sent) when it is empty.
  Q_INVOKABLE bool send(const QString& roomId, const QString& text);
  Q_INVOKABLE void requestText(const QString& entryId);

  void setActions(TimelineActions* actions) { actions_ = actions; }
  void apply(const TimelineSnapshot& next);

 Q_SIGNALS:
  void changed();

 private:
  TimelineModel model_;
  TimelineSnapshot snapshot_;
  TimelineActions* actions_ = nullptr;
};

}  // namespace qm::ui
