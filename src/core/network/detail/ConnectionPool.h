// Network-module internal: idle kept-alive connections of one HTTP client, by (scheme, host,
// port, gate mode). Core loop only.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "network/Connection.h"

namespace qm::detail {

struct PoolKey {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  GateMode mode = GateMode::direct;
  auto operator<=>(const PoolKey&) const = default;
};

class ConnectionPool {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The most recently parked connection for the key that is still open and was parked less
  // than `idleLimit` ago; the others met on the way are closed.
  std::optional<Connection> take(const PoolKey& key, TimePoint now, std::chrono::steady_clock::duration idleLimit);
  // Parks a connection; beyond the per-key limit the oldest one is closed.
  void put(PoolKey key, Connection connection, TimePoint now);
  void clear() { idle_.clear(); }
  std::size_t size() const;

 private:
  struct Idle {
    Connection connection;
    TimePoint since;
  };
  std::map<PoolKey, std::deque<Idle>> idle_;
};

}  // namespace qm::detail
