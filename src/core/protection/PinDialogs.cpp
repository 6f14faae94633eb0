/*
 * Implements the dialogs' shared key handling and their two completion steps.
 * PinDialog::pressDigit feeds the PinPad and, on the sixth digit, awaits the subclass's
 * complete(); an error text it returns is shown through the pad, which also clears the entry. Once
 * close() sets closed_, every key and cancel is ignored. SetPinDialog keeps the first entry in
 * remembered_ between its two steps.
 */
#include "protection/PinDialogs.h"

namespace qm {

namespace asio = boost::asio;

PinDialog::PinDialog(std::shared_ptr<SettingsProvider> settings, PinKind kind)
    : settings_(std::move(settings)), kind_(kind) {}

asio::awaitable<void> PinDialog::pressDigit(int digit) {
  if (closed_) co_return;
  settings_->hapticTick();
  const std::optional<std::string> entry = pad_.pressDigit(digit);
  notify();
  if (!entry) co_return;
  const std::optional<std::string> error = co_await complete(*entry);
  if (error) pad_.showError(*error);
  notify();
}

void PinDialog::pressBackspace() {
  if (closed_) return;
  settings_->hapticTick();
  pad_.pressBackspace();
  notify();
}

void PinDialog::cancel() {
  if (closed_) return;
  settings_->hapticTick();
  close();
  notify();
}

// Gives the error buzz and hands the text back for pressDigit to show.
std::optional<std::string> PinDialog::refuse(std::string_view text) {
  settings_->hapticError();
  return std::string(text);
}

void PinDialog::close() {
  pad_.clear();
  closed_ = true;
}

// ---- setting a PIN

std::string SetPinDialog::title() const {
  const bool plus = kind_ == PinKind::passlockPlus;
  if (step() == 1) return std::string(plus ? pin_texts::kSetPasslockPlus : pin_texts::kSetPasslock);
  return std::string(plus ? pin_texts::kConfirmPlusPin : pin_texts::kConfirmPin);
}

std::optional<PinDialogWarning> SetPinDialog::warning() const {
  if (kind_ != PinKind::passlockPlus) return std::nullopt;
  return PinDialogWarning{std::string(pin_texts::kPlusWarning), std::string(pin_texts::kPlusWarningBold)};
}

std::string SetPinDialog::prompt() const {
  return std::string(step() == 1 ? pin_texts::kEnterNewPin : pin_texts::kEnterPinAgain);
}

asio::awaitable<std::optional<std::string>> SetPinDialog::complete(std::string entry) {
  // A local copy of the shared pointer keeps the SettingsProvider alive across the awaits below.
  auto keep = settings_;
  if (!remembered_) {
    // The two PINs must differ, or the decoy PIN could never be told apart from the real one.
    bool clashes = false;
    // A new Passlock+ PIN may not match the passlock; a new passlock may not match Passlock+ while
    // Passlock+ is enabled.
    if (kind_ == PinKind::passlockPlus) {
      clashes = co_await settings_->matchesPasslock(entry);
    } else if (settings_->passlockPlusEnabled()) {
      clashes = co_await settings_->matchesPasslockPlus(entry);
    }
    if (clashes) co_return refuse(pin_texts::kSameAsPasslock);
    remembered_ = std::move(entry);
    // Clears the first entry so step 2 starts with no dots; step() now reports 2.
    pad_.clear();
    co_return std::nullopt;
  }
  if (entry != *remembered_) {
    // A mismatch forgets the first PIN, so step() falls back to 1 and both entries must be typed
    // again.
    remembered_.reset();
    co_return refuse(pin_texts::kPinsDoNotMatch);
  }
  co_await settings_->enable(kind_, std::move(entry));
  close();
  co_return std::nullopt;
}

// ---- disabling a PIN

std::string DisablePinDialog::title() const {
  return std::string(kind_ == PinKind::passlockPlus ? pin_texts::kDisablePasslockPlus : pin_texts::kDisablePasslock);
}

std::optional<PinDialogWarning> DisablePinDialog::warning() const {
  if (kind_ != PinKind::passlockPlus) return std::nullopt;
  return PinDialogWarning{std::string(pin_texts::kDisablePlusWarning), std::string()};
}

std::string DisablePinDialog::prompt() const { return std::string(pin_texts::kEnterCurrentPin); }

asio::awaitable<std::optional<std::string>> DisablePinDialog::complete(std::string entry) {
  auto keep = settings_;
  const bool matches = co_await settings_->matches(kind_, std::move(entry));
  if (!matches) co_return refuse(pin_texts::kIncorrectPin);
  // While unmounted, a correct PIN only closes the dialog and disables nothing.
  if (mounted_) co_await settings_->disable(kind_);
  close();
  co_return std::nullopt;
}

}  // namespace qm
