// What the network state holder needs from the Tor service: its observable state and the two
// operations that bring the client up and take it out of use. The Tor service implements it;
// tests use a fake. On the core loop.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "network/TorStatus.h"

namespace qm {

class TorControl {
 public:
  virtual ~TorControl() = default;

  virtual TorStatus& status() = 0;
  // Brings the client up, or joins a start under way; true once it is bootstrapped and a gate
  // on its SOCKS port is installed, false on failure. Never throws.
  virtual boost::asio::awaitable<bool> start() = 0;
  // Takes the client out of use and installs a direct gate. Never throws.
  virtual boost::asio::awaitable<void> stop() = 0;
};

}  // namespace qm
