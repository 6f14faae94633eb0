// The network state holder's view at one moment: offline mode, connectivity, whether relay
// actions are blocked, and the Tor state behind it. `reports` counts the holder's change
// notifications (0 in the snapshot taken when the adapter attached), so the UI can tell that
// the holder reported a change even when nothing it shows changed. An immutable value posted
// from the core loop to the UI thread.
#pragma once

#include <cstdint>

#include "network/TorStatus.h"

namespace qm::ui {

struct NetworkSnapshot {
  bool offlineMode = false;
  bool noConnectivity = false;
  bool blocked = false;  // offline, no connection, or Tor starting or failed
  TorState torState = TorState::disabled;
  int torProgress = 0;
  std::uint64_t reports = 0;

  bool operator==(const NetworkSnapshot&) const = default;
};

}  // namespace qm::ui
