// Waiting with a deadline instead of a fixed pause: polls a predicate on the calling (test) thread
// until it holds. The short pause between tries only paces the polling; the deadline, not the
// pause, decides how long a test may wait.
#pragma once

#include <chrono>
#include <thread>

namespace qm::test {

// True once `pred()` holds; false when it still does not after `limit`.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

}  // namespace qm::test
