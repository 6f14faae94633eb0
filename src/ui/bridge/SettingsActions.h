// The user's actions on the lock screen, the PIN dialogs, the idle lock and the wipes. The
// settings adapter implements them by posting each onto the core loop; tests and the gallery
// record them. Called on the UI thread; never blocks.
#pragma once

namespace qm::ui {

class SettingsActions {
 public:
  virtual ~SettingsActions() = default;

  virtual void lockDigit(int digit) = 0;
  virtual void lockBackspace() = 0;
  // Opens the dialog that sets (or, with `disable`, removes) the passlock or the decoy PIN.
  virtual void openPinDialog(bool plus, bool disable) = 0;
  virtual void pinDigit(int digit) = 0;
  virtual void pinBackspace() = 0;
  virtual void cancelPinDialog() = 0;
  virtual void setAutoLockMinutes(int minutes) = 0;
  // The idle time ran out: locks again when a PIN is set.
  virtual void lockForIdle() = 0;
  // The confirmed settings wipe; "Power Wipe" (no server) removes the PIN lock first. Ends the
  // process.
  virtual void powerWipe(bool includeServer) = 0;
  virtual void hapticTick() = 0;
  virtual void hapticError() = 0;
};

}  // namespace qm::ui
