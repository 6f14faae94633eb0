// The lock screen placed in front of every screen while the SettingsProvider reports locked: the
// heading, six dots, an error line and the keypad. The decoy PIN turns it into an empty black
// page that stays until the wipe ends the process. There is no limit on attempts. The screen's
// state for whichever front end draws it; lives on the core loop.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "protection/PinPad.h"
#include "protection/PinTexts.h"
#include "protection/SettingsProvider.h"
#include "util/Observable.h"

namespace qm {

class LockScreen : public Observable {
 public:
  explicit LockScreen(std::shared_ptr<SettingsProvider> settings);

  // A digit key: tick, then the pad's rules; the sixth digit runs verifyPin once. A wrong PIN
  // gives the error buzz, clears the entry and shows "INCORRECT PIN". A settings-store error
  // leaves the screen as it was (the error is logged).
  boost::asio::awaitable<void> pressDigit(int digit);
  // The backspace key: tick, clear the error, remove the last digit.
  void pressBackspace();

  // Only the black page is drawn: the decoy PIN was entered.
  bool blank() const { return settings_->duressTriggered(); }
  std::size_t filled() const { return pad_.filled(); }
  const std::string& error() const { return pad_.error(); }

 private:
  std::shared_ptr<SettingsProvider> settings_;
  PinPad pad_;
};

}  // namespace qm
