#include "AddressLimiter.h"

#include <algorithm>

namespace qm::gateway {

bool AddressLimiter::admit(const std::string& key, Clock::time_point now) {
  if (windows_.size() >= sweepAt_) sweep(now);
  Window& w = windows_[key];
  if (w.count == 0 || now - w.start >= window_) {
    w.start = now;
    w.count = 0;
  }
  // A refused request is not counted: the refusal lasts until the window ends, not longer.
  if (w.count >= limit_) return false;
  ++w.count;
  return true;
}

void AddressLimiter::sweep(Clock::time_point now) {
  std::erase_if(windows_, [&](const auto& entry) { return now - entry.second.start >= window_; });
  // Sweep again once the live table has doubled, so the cost per request stays constant.
  sweepAt_ = std::max<std::size_t>(1024, 2 * windows_.size());
}

}  // namespace qm::gateway
