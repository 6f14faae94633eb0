// The user-visible texts of the lock screen and the PIN dialogs, exactly as shown. Any thread.
#pragma once

#include <string_view>

namespace qm {

namespace pin_texts {
// The remaining texts are used by the dialogs: the set-PIN titles for steps 1 and 2, then the
// disable titles.
inline constexpr std::string_view kEnterPin = "ENTER PIN";  // the lock screen's heading
inline constexpr std::string_view kSetPasslock = "SET PASSLOCK";
inline constexpr std::string_view kSetPasslockPlus = "SET PASSLOCK+";
inline constexpr std::string_view kConfirmPin = "CONFIRM PIN";
inline constexpr std::string_view kConfirmPlusPin = "CONFIRM PLUS PIN";
inline constexpr std::string_view kDisablePasslock = "DISABLE PASSLOCK";
inline constexpr std::string_view kDisablePasslockPlus = "DISABLE PASSLOCK+";
// SetPinDialog shows this plain part followed by kPlusWarningBold in bold for Passlock+.
inline constexpr std::string_view kPlusWarning = "WARNING: THIS PIN WILL TRIGGER ";
inline constexpr std::string_view kPlusWarningBold = "POWER WIPE+";
// DisablePinDialog shows this for Passlock+ with an empty bold part.
inline constexpr std::string_view kDisablePlusWarning = "VERIFY PIN TO REMOVE DURESS TRIGGER";
inline constexpr std::string_view kEnterNewPin = "Enter a 6-digit PIN";
inline constexpr std::string_view kEnterPinAgain = "Enter the same PIN again";
inline constexpr std::string_view kEnterCurrentPin = "Enter your current PIN to disable";
inline constexpr std::string_view kCancel = "CANCEL";
// Shown when a new PIN matches the other kind's PIN, whichever kind is being set.
inline constexpr std::string_view kSameAsPasslock = "PASS NOT SAME AS PASSLOCK!";
// Shown when the step-2 entry differs from step 1; the dialog then returns to step 1.
inline constexpr std::string_view kPinsDoNotMatch = "PINs DO NOT MATCH";
// Used by both the lock screen and the disable dialog for a wrong PIN.
inline constexpr std::string_view kIncorrectPin = "INCORRECT PIN";
}  // namespace pin_texts

}  // namespace qm
