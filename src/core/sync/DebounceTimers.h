// One re-armable timer per key: a burst of schedule(key) calls ends in a single call of the
// action, `delay` after the last one. The engine's read receipts use it per room. Lives on the
// core loop; the action runs there.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "util/PeriodicTimer.h"

namespace qm {

class DebounceTimers {
 public:
  using Action = std::function<void(const std::string& key)>;

  DebounceTimers(boost::asio::any_io_executor executor, std::chrono::milliseconds delay, Action action)
      : executor_(std::move(executor)), delay_(delay), action_(std::move(action)) {}

  void schedule(const std::string& key) {
    auto& timer = timers_[key];
    if (!timer) timer = std::make_unique<OneShotTimer>(executor_);
    timer->arm(delay_, [this, key] {
      timers_.erase(key);
      action_(key);
    });
  }
  void cancelAll() { timers_.clear(); }

 private:
  boost::asio::any_io_executor executor_;
  std::chrono::milliseconds delay_;
  Action action_;
  std::map<std::string, std::unique_ptr<OneShotTimer>> timers_;
};

}  // namespace qm
