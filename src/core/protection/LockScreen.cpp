/*
 * Drives the lock screen's pad: each key gives a tick through the SettingsProvider, updates the
 * PinPad and notifies observers, and a completed entry is checked once by verifyPin.
 */
#include "protection/LockScreen.h"

#include "util/Log.h"

namespace qm {

LockScreen::LockScreen(std::shared_ptr<SettingsProvider> settings) : settings_(std::move(settings)) {}

boost::asio::awaitable<void> LockScreen::pressDigit(int digit) {
  settings_->hapticTick();
  const std::optional<std::string> entry = pad_.pressDigit(digit);
  notify();
  if (!entry) co_return;
  bool accepted = false;
  std::string failure;
  try {
    accepted = co_await settings_->verifyPin(*entry);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // On a store error the entry stays full, so the pad refuses further digits until backspace is
  // pressed.
  if (!failure.empty()) {
    log::debug("SettingsProvider: PIN check failed: " + failure);
    co_return;
  }
  if (accepted) co_return;
  settings_->hapticError();
  pad_.showError(std::string(pin_texts::kIncorrectPin));
  notify();
}

void LockScreen::pressBackspace() {
  settings_->hapticTick();
  pad_.pressBackspace();
  notify();
}

}  // namespace qm
