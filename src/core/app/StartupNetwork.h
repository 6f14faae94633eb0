// The network decision taken at start-up, before any other code can open a connection.
// On the core loop.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "settings/SettingsStore.h"

namespace qm {

struct StartupNetwork {
  // Start-up always installs a direct gate; offline mode is enforced by the gate itself and Tor
  // replaces the gate once it has bootstrapped.
  bool startTor = false;
  bool operator==(const StartupNetwork&) const = default;
};

// Reads "qm_offline_mode_enabled"; only when that is not set, "qm_tor_choice_made"; only when
// that is set, "qm_tor_enabled". Store errors propagate: they are start-up failures.
boost::asio::awaitable<StartupNetwork> chooseStartupNetwork(SettingsStore& settings);

}  // namespace qm
