// The settings holder's values the screens of this window read: the PIN lock and the lock
// screen's pad, the PIN dialog that is open, the input and feedback preferences, the idle lock
// and a running wipe. An immutable value posted from the core loop to the UI thread.
#pragma once

#include <QString>

namespace qm::ui {

// The PIN dialog of the Passlock or Passlock+ switch, while one is open.
struct PinDialogSnapshot {
  bool open = false;
  bool plus = false;       // Passlock+: the filled dots take the warning colour
  bool disabling = false;  // entered once to remove the PIN, else set and confirmed
  int step = 1;            // setting: 1 enter, 2 confirm
  QString title;
  QString warning;      // plain part of the warning line, empty when none
  QString warningBold;  // the part after it shown in bold
  QString prompt;
  int filled = 0;
  QString error;

  bool operator==(const PinDialogSnapshot&) const = default;
};

struct SettingsSnapshot {
  bool passlockEnabled = false;
  bool locked = false;          // the lock screen covers every route while set
  bool secureKeyboard = false;  // text fields without suggestions or learning
  bool haptics = false;
  bool passlockPlusEnabled = false;
  // The decoy PIN was entered: the lock screen is an empty black page until the process ends.
  bool blank = false;
  int lockFilled = 0;  // dots filled on the lock screen
  QString lockError;
  PinDialogSnapshot pinDialog;
  // Minutes without input after which a PIN-protected window locks again; 0 is off.
  int autoLockMinutes = 0;
  // A settings wipe is running: its progress dialog shows `wipeProgress` (0 to 1).
  bool wiping = false;
  bool wipePlus = false;
  double wipeProgress = 0;

  bool operator==(const SettingsSnapshot&) const = default;
};

}  // namespace qm::ui
