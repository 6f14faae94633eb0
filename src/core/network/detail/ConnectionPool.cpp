/*
 * Keeps idle HTTP connections per key in a deque with the newest at the back. take pops from the
 * back until one is young enough and still open; put appends and drops from the front past the
 * per-key cap.
 */
#include "network/detail/ConnectionPool.h"

#include "network/NetworkLimits.h"
#include "network/detail/ConnectionStream.h"

namespace qm::detail {

std::optional<Connection> ConnectionPool::take(const PoolKey& key, TimePoint now,
                                               std::chrono::steady_clock::duration idleLimit) {
  auto it = idle_.find(key);
  if (it == idle_.end()) return std::nullopt;
  auto& parked = it->second;
  std::optional<Connection> found;
  while (!parked.empty() && !found) {
    Idle idle = std::move(parked.back());
    parked.pop_back();
    // Connections popped and not chosen are dropped with `idle`; with a 30 s limit, one parked 31
    // s ago is discarded.
    if (now - idle.since < idleLimit && idle.connection.stream().idleAndOpen()) found = std::move(idle.connection);
  }
  if (parked.empty()) idle_.erase(it);
  return found;
}

void ConnectionPool::put(PoolKey key, Connection connection, TimePoint now) {
  auto& parked = idle_[std::move(key)];
  parked.push_back(Idle{std::move(connection), now});
  while (parked.size() > limits::kMaxIdleConnectionsPerKey) parked.pop_front();
}

std::size_t ConnectionPool::size() const {
  std::size_t n = 0;
  for (const auto& [key, parked] : idle_) n += parked.size();
  return n;
}

}  // namespace qm::detail
