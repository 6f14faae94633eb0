// The relay transport for the screens: the realtime channel's state, the room it is bound to,
// and the relay's room-quota refusals (the route wrapper shows the room-limit dialog on them).
// Lives on the UI thread.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "bridge/ConnectionSnapshot.h"
#include "bridge/SnapshotReplace.h"

namespace qm::ui {

class ConnectionStatus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Part of the bridge.")
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(bool connected READ connected NOTIFY changed)
  // Connected or connecting: the header's "SECURE" tag is bright and the kick button usable.
  Q_PROPERTY(bool live READ live NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(QString boundRoomId READ boundRoomId NOTIFY changed)

 public:
  using QObject::QObject;

  QString state() const;
  bool connected() const { return snapshot_.state == SyncConnectionState::connected; }
  bool live() const { return connected() || snapshot_.state == SyncConnectionState::connecting; }
  bool failed() const { return snapshot_.state == SyncConnectionState::error; }
  QString boundRoomId() const { return snapshot_.boundRoomId; }

  void apply(const ConnectionSnapshot& next) {
    if (replaceSnapshot(snapshot_, next)) Q_EMIT changed();
  }
  void reportQuotaLimit() { Q_EMIT quotaLimitReached(); }

 Q_SIGNALS:
  void changed();
  void quotaLimitReached();

 private:
  ConnectionSnapshot snapshot_;
};

}  // namespace qm::ui
