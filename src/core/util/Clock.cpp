/*
 * Reads the system clock cut to microseconds, through one instance created on first use.
 */
#include "util/Clock.h"

namespace qm {

UtcTime SystemClock::now() const {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace qm
