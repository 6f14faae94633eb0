// The state of the active room's realtime channel, as the rest of the app sees it. Any thread.
#pragma once

#include <string_view>

namespace qm {

enum class SyncConnectionState { disconnected, connecting, connected, error };

constexpr std::string_view toString(SyncConnectionState state) {
  switch (state) {
    case SyncConnectionState::disconnected: return "disconnected";
    case SyncConnectionState::connecting: return "connecting";
    case SyncConnectionState::connected: return "connected";
    case SyncConnectionState::error: return "error";
  }
  return "unknown";
}

}  // namespace qm
