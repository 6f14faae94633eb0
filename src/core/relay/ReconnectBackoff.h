// How long the realtime channel waits before its next attempt after `attempts` failures in a
// row: min(cap, max(2, 2^attempts) units), that is 2, 2, 4, 8, 16 s, then 30 s for every later
// attempt with the product's unit (1 s) and cap (30 s). Pure.
#pragma once

#include <algorithm>
#include <chrono>

namespace qm {

inline std::chrono::milliseconds reconnectDelay(int attempts, std::chrono::milliseconds unit,
                                                std::chrono::milliseconds cap) {
  const int exponent = std::clamp(attempts, 1, 20);  // 2^20 units exceeds any sensible cap
  return std::min<std::chrono::milliseconds>(cap, unit * (1LL << exponent));
}

}  // namespace qm
