// The wall clock, replaceable so that tests can move time (expiry, immunity windows, cooldowns).
// Read from any thread.
#pragma once

#include <atomic>
#include <chrono>

#include "util/UtcTime.h"

namespace qm {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual UtcTime now() const = 0;
};

class SystemClock final : public Clock {
 public:
  UtcTime now() const override;
  static SystemClock& instance();
};

// A clock that stands still until a test moves it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(UtcTime start) : micros_(start.time_since_epoch().count()) {}
  UtcTime now() const override { return UtcTime{std::chrono::microseconds(micros_.load())}; }
  void set(UtcTime time) { micros_ = time.time_since_epoch().count(); }
  void advance(std::chrono::microseconds by) { micros_ += by.count(); }

 private:
  std::atomic<std::int64_t> micros_;
};

}  // namespace qm
