// The relay transport's realtime channel as the chat header sees it: its state and the room it
// is bound to. An immutable value posted from the core loop to the UI thread.
#pragma once

#include <QString>

#include "relay/SyncConnectionState.h"

namespace qm::ui {

struct ConnectionSnapshot {
  SyncConnectionState state = SyncConnectionState::disconnected;
  QString boundRoomId;  // empty when the transport has no active room

  bool operator==(const ConnectionSnapshot&) const = default;
};

}  // namespace qm::ui
