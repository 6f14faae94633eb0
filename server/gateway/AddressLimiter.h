// Counts requests per key (a client address) in fixed windows and refuses those past the limit
// until the key's window ends. Memory stays bounded: windows that have ended are swept whenever
// the table grows past what was live at the last sweep. Lives on the gateway loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace qm::gateway {

class AddressLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  AddressLimiter(std::size_t limit, std::chrono::seconds window) : limit_(limit), window_(window) {}

  // Counts one request of `key` at `now`; false when the key has used up its window.
  bool admit(const std::string& key, Clock::time_point now);

  std::size_t trackedKeys() const { return windows_.size(); }

 private:
  struct Window {
    Clock::time_point start;
    std::size_t count = 0;
  };
  void sweep(Clock::time_point now);

  std::size_t limit_;
  std::chrono::seconds window_;
  std::unordered_map<std::string, Window> windows_;
  std::size_t sweepAt_ = 1024;
};

}  // namespace qm::gateway
