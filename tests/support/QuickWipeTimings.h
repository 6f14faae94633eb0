// Durations for tests that start a container and run a power wipe: the product's values, with
// the start-up pause and the wipe's display pauses cut to a millisecond. A plain value.
#pragma once

#include "util/Timings.h"

namespace qm::test {

inline Timings quickWipeTimings() {
  using namespace std::chrono_literals;
  Timings t;
  t.initializeDelay = 1ms;
  t.wipeStoreSettle = 1ms;
  t.wipeCompleteHold = 1ms;
  t.duressExitDelay = 1ms;
  t.powerWipeExitDelay = 1ms;
  return t;
}

}  // namespace qm::test
