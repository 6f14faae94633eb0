// The service container's progress for the screens: whether initialisation has finished and the
// message it failed with. Fed by snapshots; lives on the UI thread.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "bridge/AppSnapshot.h"
#include "bridge/SnapshotReplace.h"

namespace qm::ui {

class AppStatus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Part of the bridge.")
  Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
  Q_PROPERTY(bool hasInitError READ hasInitError NOTIFY changed)
  Q_PROPERTY(QString initError READ initError NOTIFY changed)

 public:
  using QObject::QObject;

  bool initialized() const { return snapshot_.initialized; }
  bool hasInitError() const { return snapshot_.initError.has_value(); }
  QString initError() const { return snapshot_.initError.value_or(QString()); }

  void apply(const AppSnapshot& next) {
    if (replaceSnapshot(snapshot_, next)) Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  AppSnapshot snapshot_;
};

}  // namespace qm::ui
