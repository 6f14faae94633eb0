// The observable state of the embedded Tor client as the rest of the program sees it: the
// network gate decides from it at every connection attempt and the network state holder
// re-notifies on its changes. The Tor service is its only writer. Lives on the core loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/Observable.h"

namespace qm {

enum class TorState { disabled, starting, bootstrapped, error };

// "TorState." followed by the value name, e.g. "TorState.bootstrapped".
std::string_view toString(TorState state);

// The port a Tor SOCKS proxy listens on by default; what the service reports while its own
// client has no port.
inline constexpr std::uint16_t kDefaultTorSocksPort = 9050;

struct TorSnapshot {
  TorState state = TorState::disabled;
  // Percent, 0 to 100: 0 when stopped, 10 and then 50 while starting, 100 when bootstrapped.
  // It stays 100 while a new circuit is being built (state starting).
  int progress = 0;
  std::string socksHost = "127.0.0.1";
  std::uint16_t socksPort = kDefaultTorSocksPort;
  // Public address seen through Tor, or the placeholder the service sets; absent until known.
  std::optional<std::string> exitIp;
  std::string lastError;

  bool operator==(const TorSnapshot&) const = default;
};

class TorStatus : public Observable {
 public:
  const TorSnapshot& snapshot() const { return snapshot_; }
  TorState state() const { return snapshot_.state; }
  int progress() const { return snapshot_.progress; }
  std::uint16_t socksPort() const { return snapshot_.socksPort; }
  const std::optional<std::string>& exitIp() const { return snapshot_.exitIp; }

  // Replaces the state and notifies the listeners, unless nothing changed.
  void update(TorSnapshot next);

 private:
  TorSnapshot snapshot_;
};

}  // namespace qm
