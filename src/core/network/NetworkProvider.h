// The network state the screens read — the offline-mode setting, whether the system reports any
// connection, and whether the network is blocked — and the mode changes that install gates
// (offline on or off, the Tor choice). Re-notifies whenever the Tor state changes and reports a
// connection outage that has lasted the outage notice. Created once; lives on the core loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "network/ConnectivityMonitor.h"
#include "network/NetworkGate.h"
#include "network/TorControl.h"
#include "settings/SettingsStore.h"
#include "util/Feed.h"
#include "util/Observable.h"
#include "util/Timings.h"

namespace qm {

class NetworkProvider : public Observable, public std::enable_shared_from_this<NetworkProvider> {
 public:
  struct Setup {
    boost::asio::any_io_executor executor;
    std::shared_ptr<SecureStore> secureStore;
    std::shared_ptr<NetworkGate> gate;
    std::shared_ptr<TorControl> tor;
    std::shared_ptr<ConnectivityMonitor> connectivity;
    Timings timings{};
  };

  // Subscribes to the Tor state and starts the initialisation without waiting for it: read the
  // stored offline flag, install a gate (direct when offline or Tor is disabled, else on the
  // Tor SOCKS port), apply the current connectivity, then every change.
  static std::shared_ptr<NetworkProvider> create(Setup setup);

  bool offlineMode() const { return offlineMode_; }
  bool noConnectivity() const { return noConnectivity_; }
  int secondsWithoutConnectivity() const { return secondsWithoutConnectivity_; }
  // True once the initialisation has applied the first connectivity value.
  bool initialized() const { return initialized_; }

  // Offline mode or no connection, or else Tor starting or failed. Screens ask before every
  // action that needs the relay.
  bool isNetworkBlocked() const;

  // Fires once when an outage has lasted the outage notice (10 s).
  [[nodiscard]] Subscription onConnectivityLost(std::function<void()> listener);

  // Stores the flag. Enabling waits for Tor to stop and installs a direct gate (the gate itself
  // refuses everything from then on). Disabling installs a gate on the Tor port and starts Tor
  // without waiting when Tor is wanted, otherwise a direct gate. Notifies.
  boost::asio::awaitable<void> setOfflineMode(bool enabled);
  // Clears offline mode, records the network choice ("qm_tor_enabled", "qm_tor_choice_made",
  // "qm_offline_mode_enabled", in this order) and installs the matching gate. Neither starts nor
  // stops Tor; its callers do.
  boost::asio::awaitable<void> setTorEnabled(bool enabled);

  SettingsStore& settings() { return settings_; }
  NetworkGate& gate() { return *gate_; }
  TorControl& tor() { return *tor_; }

 private:
  explicit NetworkProvider(Setup setup);
  boost::asio::awaitable<void> initialize();
  boost::asio::awaitable<void> apply(Connectivity value);
  void startOutageTimer();
  void stopOutageTimer();
  static boost::asio::awaitable<void> countOutage(std::shared_ptr<NetworkProvider> self, std::uint64_t generation);
  void installForTor();

  boost::asio::any_io_executor executor_;
  SettingsStore settings_;
  std::shared_ptr<NetworkGate> gate_;
  std::shared_ptr<TorControl> tor_;
  std::shared_ptr<ConnectivityMonitor> connectivity_;
  Timings timings_;

  bool offlineMode_ = false;
  bool noConnectivity_ = false;
  int secondsWithoutConnectivity_ = 0;
  bool initialized_ = false;
  std::uint64_t latestReport_ = 0;    // the newest connectivity value being applied
  std::uint64_t outageGeneration_ = 0;  // bumping it stops the running outage count
  Feed<bool> connectivityLost_;
  ListenerRegistration torListener_;
  Subscription connectivitySubscription_;
};

}  // namespace qm
