/*
 * Implements PinPad's entry rules: entry_ never grows past kLength, and each digit from 0 to 9 or
 * backspace clears error_.
 */
#include "protection/PinPad.h"

namespace qm {

std::optional<std::string> PinPad::pressDigit(int digit) {
  if (digit < 0 || digit > 9) return std::nullopt;
  error_.clear();
  // A full entry refuses digits, so a completed entry is returned only once.
  if (complete()) return std::nullopt;
  entry_.push_back(static_cast<char>('0' + digit));
  if (complete()) return entry_;
  return std::nullopt;
}

void PinPad::pressBackspace() {
  error_.clear();
  if (!entry_.empty()) entry_.pop_back();
}

void PinPad::showError(std::string text) {
  entry_.clear();
  error_ = std::move(text);
}

void PinPad::clear() {
  entry_.clear();
  error_.clear();
}

}  // namespace qm
