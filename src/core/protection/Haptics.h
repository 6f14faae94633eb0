// The two haptic signals every screen gives (the tick and the error buzz) and the process-wide
// haptic flag that silences them. Desktop and CLI have no haptic hardware, so without a platform
// sink the signals do nothing at all; a platform (or a test) may install one. Any thread.
#pragma once

#include <functional>

namespace qm {

enum class HapticSignal { tick, errorBuzz };

// The process-wide flag, published by the SettingsProvider from "qm_haptic_enabled". On by
// default, as the stored preference is.
void setHapticsEnabled(bool enabled);
bool hapticsEnabled();

// Receives the signals that pass the flag; an empty sink drops them. Returns the previous sink.
using HapticSink = std::function<void(HapticSignal)>;
HapticSink setHapticSink(HapticSink sink);

// Both do nothing unless the flag is set.
void hapticTick();
void hapticError();

}  // namespace qm
