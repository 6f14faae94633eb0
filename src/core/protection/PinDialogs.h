// The two PIN dialogs of the settings screen's Passlock and Passlock+ switches: setting a PIN
// (entered twice) and disabling one (entered once). Each holds a pad like the lock screen's, a
// title, an optional warning line (with a part in bold), a prompt and a "CANCEL" button; it does
// not close on an outside tap. The dialogs' state for whichever front end draws them; they live
// on the core loop and close themselves when done (closed()).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "protection/PinPad.h"
#include "protection/PinTexts.h"
#include "protection/SettingsProvider.h"
#include "util/Observable.h"

namespace qm {

// A warning line: plain text followed by a part shown in bold (empty when none).
struct PinDialogWarning {
  std::string text;
  std::string bold;
};

class PinDialog : public Observable {
 public:
  PinDialog(std::shared_ptr<SettingsProvider> settings, PinKind kind);

  PinKind kind() const { return kind_; }
  virtual std::string title() const = 0;
  virtual std::optional<PinDialogWarning> warning() const = 0;
  virtual std::string prompt() const = 0;
  std::size_t filled() const { return pad_.filled(); }
  const std::string& error() const { return pad_.error(); }
  bool closed() const { return closed_; }

  // A digit key: tick, then the pad's rules; the sixth digit runs the dialog's completion step
  // once, and an error text it returns clears the entry and is shown. A settings-store error
  // propagates and leaves the dialog as it was.
  boost::asio::awaitable<void> pressDigit(int digit);
  void pressBackspace();
  // "CANCEL": tick and close without any change.
  void cancel();
  // The screen that opened the dialog has gone (a completion then changes nothing).
  void setMounted(bool mounted) { mounted_ = mounted; }

 protected:
  // Returns an error text to show, or nullopt.
  virtual boost::asio::awaitable<std::optional<std::string>> complete(std::string entry) = 0;
  std::optional<std::string> refuse(std::string_view text);
  void close();

  std::shared_ptr<SettingsProvider> settings_;
  PinKind kind_;
  PinPad pad_;
  bool mounted_ = true;
  bool closed_ = false;
};

// Step 1 asks for the PIN, step 2 for the same PIN again. The new PIN may not be the other kind's
// PIN; a different confirmation goes back to step 1.
class SetPinDialog final : public PinDialog {
 public:
  using PinDialog::PinDialog;

  int step() const { return remembered_ ? 2 : 1; }
  std::string title() const override;
  std::optional<PinDialogWarning> warning() const override;
  std::string prompt() const override;

 private:
  boost::asio::awaitable<std::optional<std::string>> complete(std::string entry) override;

  std::optional<std::string> remembered_;
};

// The current PIN of the same kind removes it (disabling the passlock removes Passlock+ too).
class DisablePinDialog final : public PinDialog {
 public:
  using PinDialog::PinDialog;

  std::string title() const override;
  std::optional<PinDialogWarning> warning() const override;
  std::string prompt() const override;

 private:
  boost::asio::awaitable<std::optional<std::string>> complete(std::string entry) override;
};

}  // namespace qm
