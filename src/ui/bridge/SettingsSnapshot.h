// The settings holder's values the screens of this window read: the PIN lock state and the
// input and feedback preferences. An immutable value posted from the core loop to the UI thread.
#pragma once

namespace qm::ui {

struct SettingsSnapshot {
  bool passlockEnabled = false;
  bool locked = false;          // the lock screen covers every route while set
  bool secureKeyboard = false;  // text fields without suggestions or learning
  bool haptics = false;

  bool operator==(const SettingsSnapshot&) const = default;
};

}  // namespace qm::ui
