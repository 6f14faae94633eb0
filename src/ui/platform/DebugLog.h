// The debug log for QML: the few lines the screens themselves write (a dialog closing on an
// abort). Only fixed texts and flags go here, never codes or message texts. Any thread.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qm::ui {

class DebugLog : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE void write(const QString& line) const;
};

}  // namespace qm::ui
