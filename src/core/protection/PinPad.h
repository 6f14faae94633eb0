// The six-digit entry shared by the lock screen and the PIN dialogs: how many dots are filled
// and the error line under them. It hands out a completed entry exactly once, when the sixth
// digit arrives; later digits are refused until the entry is cleared, so a check that is still
// running cannot be started twice. A plain object of the screen that owns it; on the core loop.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace qm {

class PinPad {
 public:
  static constexpr std::size_t kLength = 6;

  // Clears the error and appends the digit (0 to 9) unless six are entered already. Returns the
  // entry when this digit completed it, nullopt otherwise. Anything but a digit is ignored.
  std::optional<std::string> pressDigit(int digit);
  // Clears the error and removes the last digit, if any.
  void pressBackspace();
  // Clears the entry and shows the error text.
  void showError(std::string text);
  // Clears the entry and the error.
  void clear();

  std::size_t filled() const { return entry_.size(); }
  bool complete() const { return entry_.size() == kLength; }
  const std::string& error() const { return error_; }

 private:
  std::string entry_;
  std::string error_;
};

}  // namespace qm
