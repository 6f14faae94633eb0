/*
 * Bridges the settings holder, a lock screen and an optional PIN dialog to SettingsState. Every
 * change of the lock screen or the dialog, and every settings change (through followLock), ends in
 * publish(), which builds a whole snapshot from all of them plus the wipe progress. UI actions are
 * posted onto the loop. The slow ones (digits, the auto-lock change and the wipe) run as detached
 * coroutines that receive their own shared pointers, so a screen or dialog replaced meanwhile
 * stays alive until its work ends. A fresh lock screen is made on each change from unlocked to
 * locked, and a closed dialog is dropped one loop turn after it notifies.
 */
#include "bridge/adapters/SettingsAdapter.h"

#include <boost/asio/post.hpp>

#include "bridge/QtText.h"
#include "util/Spawn.h"

namespace qm::ui {
namespace asio = boost::asio;

namespace {

// Any dialog that is not a SetPinDialog is marked disabling and shown at step 1. The warning
// fields keep their defaults when the dialog has no warning.
PinDialogSnapshot dialogSnapshot(const PinDialog& dialog) {
  PinDialogSnapshot snapshot;
  snapshot.open = !dialog.closed();
  snapshot.plus = dialog.kind() == PinKind::passlockPlus;
  const auto* setting = dynamic_cast<const SetPinDialog*>(&dialog);
  snapshot.disabling = setting == nullptr;
  snapshot.step = setting ? setting->step() : 1;
  snapshot.title = qtText(dialog.title());
  if (const std::optional<PinDialogWarning> warning = dialog.warning()) {
    snapshot.warning = qtText(warning->text);
    snapshot.warningBold = qtText(warning->bold);
  }
  snapshot.prompt = qtText(dialog.prompt());
  snapshot.filled = static_cast<int>(dialog.filled());
  snapshot.error = qtText(dialog.error());
  return snapshot;
}

}  // namespace

std::shared_ptr<SettingsAdapter> SettingsAdapter::create(std::shared_ptr<SettingsProvider> settings,
                                                         std::shared_ptr<PowerWipe> wipe, SettingsState& target,
                                                         asio::any_io_executor loop) {
  // The constructor is private, so new is used; the first snapshot is published at once.
  std::shared_ptr<SettingsAdapter> adapter(
      new SettingsAdapter(std::move(settings), std::move(wipe), target, std::move(loop)));
  adapter->publish();
  return adapter;
}

// wasLocked_ starts from the current lock state, so a lock already on at start does not make
// followLock build a second screen. The lock screen exists before lockListener_ registers on it,
// because the listeners come last in member order.
SettingsAdapter::SettingsAdapter(std::shared_ptr<SettingsProvider> settings, std::shared_ptr<PowerWipe> wipe,
                                 SettingsState& target, asio::any_io_executor loop)
    : settings_(std::move(settings)),
      wipe_(std::move(wipe)),
      loop_(std::move(loop)),
      post_(target, [&target](const SettingsSnapshot& snapshot) { target.apply(snapshot); }),
      lockScreen_(std::make_shared<LockScreen>(settings_)),
      wasLocked_(settings_->locked()),
      settingsListener_(*settings_, [this] { followLock(); }),
      lockListener_(*lockScreen_, [this] { publish(); }) {}

// Runs on every settings notification; only the edge from unlocked to locked makes a fresh screen.
// Example: false then true makes one; true then true keeps the pad; true then false keeps it and
// only updates wasLocked_.
void SettingsAdapter::followLock() {
  const bool locked = settings_->locked();
  if (locked && !wasLocked_) {
    // The old screen's pad still holds the PIN that unlocked it; a digit still being checked
    // there keeps its own reference and changes nothing here.
    lockScreen_ = std::make_shared<LockScreen>(settings_);
    // Registers on the new screen; from now on lockListener_ holds this registration instead of
    // the old screen's.
    lockListener_ = ListenerRegistration(*lockScreen_, [this] { publish(); });
  }
  wasLocked_ = locked;
  publish();
}

// Reads every value fresh each time, so any source of change can call it. The PIN dialog part
// stays unset when no dialog is open.
void SettingsAdapter::publish() {
  SettingsSnapshot snapshot;
  snapshot.passlockEnabled = settings_->passlockEnabled();
  snapshot.passlockPlusEnabled = settings_->passlockPlusEnabled();
  snapshot.locked = settings_->locked();
  snapshot.blank = lockScreen_->blank();
  snapshot.secureKeyboard = settings_->secureKeyboardEnabled();
  snapshot.haptics = settings_->hapticEnabled();
  snapshot.lockFilled = static_cast<int>(lockScreen_->filled());
  snapshot.lockError = qtText(lockScreen_->error());
  if (dialog_) snapshot.pinDialog = dialogSnapshot(*dialog_);
  snapshot.autoLockMinutes = settings_->autoLockMinutes();
  snapshot.wiping = wipeState_.running;
  snapshot.wipePlus = wipeState_.plus;
  snapshot.wipeProgress = wipeState_.progress;
  post_.post(std::move(snapshot));
}

// Keeps a dialog that is still open and does nothing when none is set. The listener registration
// is reset before the dialog it was registered on.
void SettingsAdapter::dropClosedDialog() {
  if (!dialog_ || !dialog_->closed()) return;
  dialogListener_.reset();
  dialog_.reset();
  publish();
}

void SettingsAdapter::lockDigit(int digit) {
  onLoop([digit](SettingsAdapter& self) {
    // The pad checks PINs, the decoy one included: it takes digits only while it is shown.
    if (!self.settings_->locked()) return;
    // The current screen is passed by shared pointer, so a screen replaced by followLock during
    // the check stays alive for it.
    spawnDetached(self.loop_, [](std::shared_ptr<LockScreen> screen, int d) -> asio::awaitable<void> {
      co_await screen->pressDigit(d);
    }(self.lockScreen_, digit), "SettingsProvider: lock screen digit");
  });
}

void SettingsAdapter::lockBackspace() {
  onLoop([](SettingsAdapter& self) { self.lockScreen_->pressBackspace(); });
}

void SettingsAdapter::openPinDialog(bool plus, bool disable) {
  onLoop([plus, disable](SettingsAdapter& self) {
    // The tick comes before the guard, so a refused Passlock+ tap still ticks.
    self.settings_->hapticTick();
    // The Passlock+ switch is usable only while the PIN lock is on.
    if (plus && !self.settings_->passlockEnabled()) return;
    const PinKind kind = plus ? PinKind::passlockPlus : PinKind::passlock;
    // A new dialog replaces any open one: disable picks a DisablePinDialog, otherwise a
    // SetPinDialog, of the chosen kind.
    if (disable) {
      self.dialog_ = std::make_shared<DisablePinDialog>(self.settings_, kind);
    } else {
      self.dialog_ = std::make_shared<SetPinDialog>(self.settings_, kind);
    }
    // The listener uses self by reference, but the deferred drop takes a weak pointer because it
    // runs after this notification returns, when the adapter may be gone.
    self.dialogListener_ = ListenerRegistration(*self.dialog_, [&self] {
      self.publish();
      // Closing happens inside the dialog's own notification: let it return first.
      asio::post(self.loop_, [weak = self.weak_from_this()] {
        if (auto alive = weak.lock()) alive->dropClosedDialog();
      });
    });
    self.publish();
  });
}

void SettingsAdapter::pinDigit(int digit) {
  onLoop([digit](SettingsAdapter& self) {
    // Ignored when no dialog is open; the coroutine receives its own reference, so clearing or
    // replacing dialog_ does not free the dialog under the check.
    if (!self.dialog_) return;
    spawnDetached(self.loop_, [](std::shared_ptr<PinDialog> dialog, int d) -> asio::awaitable<void> {
      co_await dialog->pressDigit(d);
    }(self.dialog_, digit), "SettingsProvider: PIN dialog digit");
  });
}

void SettingsAdapter::pinBackspace() {
  onLoop([](SettingsAdapter& self) {
    if (self.dialog_) self.dialog_->pressBackspace();
  });
}

void SettingsAdapter::cancelPinDialog() {
  onLoop([](SettingsAdapter& self) {
    // dialog_ itself is cleared only in dropClosedDialog, after the dialog reports closed.
    if (!self.dialog_) return;
    // A digit still being checked must not change anything any more.
    self.dialog_->setMounted(false);
    self.dialog_->cancel();
  });
}

void SettingsAdapter::setAutoLockMinutes(int minutes) {
  onLoop([minutes](SettingsAdapter& self) {
    // The minutes are handed to the settings as given.
    spawnDetached(self.loop_, [](std::shared_ptr<SettingsProvider> settings, int m) -> asio::awaitable<void> {
      co_await settings->setAutoLockMinutes(m);
    }(self.settings_, minutes), "SettingsProvider: idle lock");
  });
}

void SettingsAdapter::lockForIdle() {
  onLoop([](SettingsAdapter& self) { self.settings_->lockForIdle(); });
}

void SettingsAdapter::powerWipe(bool includeServer) {
  onLoop([includeServer](SettingsAdapter& self) {
    // A request while a wipe is running, or any request without a wipe_, is ignored. wipeState_ is
    // set and published first, so the UI shows the wipe at progress 0 at once.
    if (self.wipeState_.running || !self.wipe_) return;
    self.wipeState_ = WipeState{true, includeServer, 0};
    self.publish();
    // The callback holds only a weak pointer and ignores the step text. Example: a fraction of
    // 0.25 is stored as wipeProgress 0.25 and published.
    PowerWipe::Progress progress = [weak = self.weak_from_this()](std::string_view, double fraction) {
      if (auto alive = weak.lock()) {
        alive->wipeState_.progress = fraction;
        alive->publish();
      }
    };
    // settings and wipe are passed as coroutine parameters, so they live in the frame for the
    // whole wipe.
    spawnDetached(self.loop_,
                  [](std::shared_ptr<SettingsProvider> settings, std::shared_ptr<PowerWipe> wipe, bool plus,
                     PowerWipe::Progress onProgress) -> asio::awaitable<void> {
                    // "Power Wipe" takes the PIN lock off first, so that nothing of it can
                    // outlive a wipe that ends early.
                    if (!plus) {
                      // For a wipe without the server (plus false), a std::exception thrown by
                      // disablePasslock is swallowed and the wipe goes on.
                      try {
                        co_await settings->disablePasslock();
                      } catch (const std::exception&) {
                        // The wipe erases the store anyway.
                      }
                    }
                    co_await wipe->runPowerWipe(plus, std::move(onProgress));
                  }(self.settings_, self.wipe_, includeServer, std::move(progress)),
                  "PowerWipe: settings wipe");
  });
}

void SettingsAdapter::hapticTick() {
  // The haptic calls are posted onto the loop like every other action.
  onLoop([](SettingsAdapter& self) { self.settings_->hapticTick(); });
}

void SettingsAdapter::hapticError() {
  onLoop([](SettingsAdapter& self) { self.settings_->hapticError(); });
}

}  // namespace qm::ui
