// The settings holder's values this window reads: whether the lock screen covers the routes and
// the input preferences. Fed by snapshots; lives on the UI thread.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "bridge/SettingsSnapshot.h"
#include "bridge/SnapshotReplace.h"

namespace qm::ui {

class SettingsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Part of the bridge.")
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(bool passlockEnabled READ passlockEnabled NOTIFY changed)
  Q_PROPERTY(bool secureKeyboard READ secureKeyboard NOTIFY changed)
  Q_PROPERTY(bool haptics READ haptics NOTIFY changed)

 public:
  using QObject::QObject;

  bool locked() const { return snapshot_.locked; }
  bool passlockEnabled() const { return snapshot_.passlockEnabled; }
  bool secureKeyboard() const { return snapshot_.secureKeyboard; }
  bool haptics() const { return snapshot_.haptics; }

  void apply(const SettingsSnapshot& next) {
    if (replaceSnapshot(snapshot_, next)) Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  SettingsSnapshot snapshot_;
};

}  // namespace qm::ui
