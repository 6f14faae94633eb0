// Feeds ConnectionStatus from the relay transport: the realtime channel's state and bound room
// on every state change, and each relay error whose text carries the room-quota code as a
// quota event (the route wrapper's room-limit dialog). Lives on the core loop; create and
// destroy it there.
#pragma once

#include "bridge/ConnectionStatus.h"
#include "bridge/adapters/SnapshotPost.h"
#include "relay/SyncService.h"

namespace qm::ui {

class ConnectionAdapter {
 public:
  ConnectionAdapter(SyncService& sync, ConnectionStatus& target);

  static ConnectionSnapshot snapshotOf(const SyncService& sync);
  static bool isQuotaRefusal(const RelayErrorItem& error);

 private:
  SyncService& sync_;
  ConnectionStatus& target_;
  SnapshotPost<ConnectionSnapshot> post_;
  Subscription states_;
  Subscription errors_;
};

}  // namespace qm::ui
