/*
 * Keeps the haptic flag in an atomic and the installed sink in a mutex-guarded slot; hapticTick
 * and hapticError go through emit, which checks the flag first and then calls the sink under the
 * lock.
 */
#include "protection/Haptics.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace qm {
namespace {

std::atomic<bool> enabledFlag{true};

struct SinkSlot {
  std::mutex mutex;
  HapticSink sink;
};

SinkSlot& slot() {
  static SinkSlot s;
  return s;
}

void emit(HapticSignal signal) {
  if (!enabledFlag.load()) return;
  SinkSlot& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.sink) s.sink(signal);
}

}  // namespace

void setHapticsEnabled(bool enabled) { enabledFlag.store(enabled); }
bool hapticsEnabled() { return enabledFlag.load(); }

HapticSink setHapticSink(HapticSink sink) {
  SinkSlot& s = slot();
  std::lock_guard lock(s.mutex);
  // The swap leaves the previous sink in the parameter, which is returned.
  std::swap(s.sink, sink);
  return sink;
}

void hapticTick() { emit(HapticSignal::tick); }
void hapticError() { emit(HapticSignal::errorBuzz); }

}  // namespace qm
