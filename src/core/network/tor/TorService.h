// The embedded Tor client's service: brings the client up (concurrent starts share one pending
// start), installs a gate on its SOCKS port once it has bootstrapped, watches it every
// `torWatchdog`, asks it for a fresh circuit, stops it, and looks up the exit address seen
// through Tor. It is the only writer of the TorStatus the gate decides from; until it reports
// `bootstrapped` the gate refuses every connection that would need Tor. A start that stop()
// overtakes ends without touching the state, and its callers get false. Process-wide; lives on
// the core loop, where every method must be called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "network/NetworkGate.h"
#include "network/TorControl.h"
#include "network/tor/TorClient.h"
#include "settings/SettingsStore.h"
#include "util/Observable.h"
#include "util/PeriodicTimer.h"
#include "util/Timings.h"

namespace qm {

inline constexpr std::string_view kTorStartFailedPrefix = "Failed to initialize built-in Tor engine: ";
// The exit address shown while the SOCKS port cannot be reached.
inline constexpr std::string_view kTorExitPlaceholder = "TOR EXIT NODE ACTIVE";

class TorService final : public TorControl, public std::enable_shared_from_this<TorService> {
 public:
  struct Setup {
    boost::asio::any_io_executor executor;
    // Shared with the gate, which decides from it at every attempt.
    std::shared_ptr<TorStatus> status;
    std::shared_ptr<NetworkGate> gate;
    std::shared_ptr<SecureStore> secureStore;
    std::shared_ptr<TorClient> client;
    // The exit-address echo services, tried in order (see exitAddressEchoUrlsFromEnvironment).
    std::vector<std::string> exitEchoUrls;
    // The port used when the client has none of its own: a Tor already listening there.
    std::uint16_t fallbackSocksPort = kDefaultTorSocksPort;
    // Makes sure the relay client holds an anonymous session; run once Tor is bootstrapped.
    std::function<boost::asio::awaitable<void>()> ensureRelaySession;
    Timings timings{};
  };

  static std::shared_ptr<TorService> create(Setup setup);
  ~TorService() override;

  TorStatus& status() override { return *status_; }
  const TorSnapshot& snapshot() const { return status_->snapshot(); }
  TorClient& client() { return *client_; }

  // True once bootstrapped with a gate on the SOCKS port; false on failure (state `error`,
  // lastError "Failed to initialize built-in Tor engine: " + cause) or when stop() came first.
  // A start under way is joined. A client that cannot be loaded at all is passed over: the
  // service then uses the fallback port, where a Tor of the system may listen.
  boost::asio::awaitable<bool> start() override;
  // Cancels the watchdog, ends a pending start (its callers get false), disables the client,
  // installs a direct gate and reports `disabled`.
  boost::asio::awaitable<void> stop() override;
  // False, and nothing changes, unless `bootstrapped`. Otherwise the gate refuses while the
  // client sleeps, wakes and builds new circuits, then the service is `bootstrapped` again with
  // a fresh exit address: true, whatever failed on the way. False as well when stop() came first.
  boost::asio::awaitable<bool> newCircuit();
  // The exit address through Tor (through the gate), or nullopt; offline mode makes no request.
  boost::asio::awaitable<std::optional<std::string>> refreshExitIp();
  // The client's port when it has started, is enabled and has one; otherwise the fallback port.
  int socksPort() const;
  // False unless the client has started; otherwise whether 127.0.0.1 accepts a TCP connection
  // on socksPort within `torPortProbe`.
  boost::asio::awaitable<bool> isSocksReachable();

 private:
  struct PendingStart;
  explicit TorService(Setup setup);
  boost::asio::awaitable<void> runStart(std::shared_ptr<PendingStart> pending, std::uint64_t generation);
  boost::asio::awaitable<void> bringClientUp(std::uint64_t generation);
  void finishStart(const std::shared_ptr<PendingStart>& pending, bool result);
  void onBootstrapped(int port);
  void startWatchdog();
  void watchdogTick();
  void onClientChange();
  // Applies a change to the published state; the SOCKS port always follows socksPort().
  template <class Change>
  void publish(Change change);

  boost::asio::any_io_executor executor_;
  std::shared_ptr<TorStatus> status_;
  std::shared_ptr<NetworkGate> gate_;
  SettingsStore settings_;
  std::shared_ptr<TorClient> client_;
  std::vector<std::string> exitEchoUrls_;
  std::uint16_t fallbackSocksPort_;
  std::function<boost::asio::awaitable<void>()> ensureRelaySession_;
  Timings timings_;

  std::shared_ptr<PendingStart> pending_;
  // Increases with every start, new circuit and stop; an operation that finds it changed after
  // a wait has been overtaken and leaves the state alone.
  std::uint64_t generation_ = 0;
  // The client's own bootstrap percentage is shown only while a start waits for readiness.
  bool followClientProgress_ = false;
  PeriodicTimer watchdog_;
  ListenerRegistration clientListener_;
};

}  // namespace qm
