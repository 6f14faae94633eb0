// lock set|disable|plus-set|plus-disable|unlock PIN: the PIN lock and the decoy PIN, through the
// same lock screen and PIN dialogs as the desktop app, with the PIN typed in one go.
#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "protection/PinDialogs.h"

namespace qm::cli {
namespace {

// Types the PIN into the dialog, twice for a dialog that asks for it again.
void enterInDialog(CommandContext& context, PinDialog& dialog, const std::string& pin, int times) {
  // Each round types the whole PIN, digit by digit. It stops early when the dialog closes or shows
  // an error. "1234" with times 2 makes at most eight presses; digit - '0' maps '0'..'9' to 0..9.
  for (int round = 0; round < times && !dialog.closed(); ++round) {
    for (const char digit : pin) context.run(dialog.pressDigit(digit - '0'));
    if (!dialog.error().empty()) break;
  }
}

void requireOn(bool on, const char* message) {
  // "not_enabled" and "already_enabled" below are the only codes these two guards raise.
  if (!on) throw CliError("not_enabled", message);
}

void requireOff(bool on, const char* message) {
  if (on) throw CliError("already_enabled", message);
}

int setPin(CommandContext& context, PinKind kind, const std::string& pin) {
  SetPinDialog dialog(context.holders().settingsHandle(), kind);
  enterInDialog(context, dialog, pin, 2);
  // A closed dialog means the PIN was set. Still open with no error gives "pin_not_set"; still
  // open with an error gives "pin_refused" carrying the dialog's text.
  if (!dialog.closed()) {
    const bool incorrect = dialog.error().empty();
    throw CliError(incorrect ? "pin_not_set" : "pin_refused", incorrect ? "The PIN was not set." : dialog.error());
  }
  Report report;
  report.message(kind == PinKind::passlock
                     ? "Passlock is on: the installation starts locked from its next start."
                     : "Passlock+ is on: entered at the lock instead of the PIN, it erases this installation.");
  // The settings are read after the dialog, so the report shows the resulting state of both locks.
  report.add("passlock_enabled", "PIN lock", context.settings().passlockEnabled())
      .add("passlock_plus_enabled", "Decoy PIN", context.settings().passlockPlusEnabled());
  context.output().result(report);
  return kExitOk;
}

int disablePin(CommandContext& context, PinKind kind, const std::string& pin) {
  DisablePinDialog dialog(context.holders().settingsHandle(), kind);
  enterInDialog(context, dialog, pin, 1);
  // When the dialog stays open without an error text, the fixed "INCORRECT PIN" message is used.
  if (!dialog.closed()) throw CliError("incorrect_pin", dialog.error().empty() ? "INCORRECT PIN" : dialog.error());
  Report report;
  // The two fields below show whether Passlock+ did go off along with the passlock.
  report.message(kind == PinKind::passlock ? "Passlock is off (and Passlock+ with it)." : "Passlock+ is off.");
  report.add("passlock_enabled", "PIN lock", context.settings().passlockEnabled())
      .add("passlock_plus_enabled", "Decoy PIN", context.settings().passlockPlusEnabled());
  context.output().result(report);
  return kExitOk;
}

}  // namespace

// Each command reads its PIN before anything starts, so that a malformed one is a usage error
// that leaves the installation untouched.

int runLockSet(CommandContext& context) {
  const std::string pin = context.pinArgument(context.argument(0));
  // The guard runs before any dialog opens, so a refusal changes nothing.
  requireOff(context.settings().passlockEnabled(), "Passlock is already on; turn it off first (lock disable PIN).");
  return setPin(context, PinKind::passlock, pin);
}

int runLockDisable(CommandContext& context) {
  const std::string pin = context.pinArgument(context.argument(0));
  requireOn(context.settings().passlockEnabled(), "Passlock is off.");
  return disablePin(context, PinKind::passlock, pin);
}

int runLockPlusSet(CommandContext& context) {
  const std::string pin = context.pinArgument(context.argument(0));
  // Passlock+ needs the passlock on and itself off, checked in that order.
  requireOn(context.settings().passlockEnabled(), "Passlock+ needs the passlock: turn it on first (lock set PIN).");
  requireOff(context.settings().passlockPlusEnabled(), "Passlock+ is already on; turn it off first (lock plus-disable PIN).");
  return setPin(context, PinKind::passlockPlus, pin);
}

int runLockPlusDisable(CommandContext& context) {
  const std::string pin = context.pinArgument(context.argument(0));
  requireOn(context.settings().passlockPlusEnabled(), "Passlock+ is off.");
  return disablePin(context, PinKind::passlockPlus, pin);
}

int runLockUnlock(CommandContext& context) {
  const std::string pin = context.pinArgument(context.argument(0));
  // Unlock needs the locked state. enterAtLockScreen then accepts or refuses the PIN, and the
  // report is built only after it returns.
  if (!context.settings().locked()) throw CliError("not_locked", "Passlock is off: there is nothing to unlock.");
  context.enterAtLockScreen(pin);
  Report report;
  report.message("PIN accepted.");
  report.add("locked", "Locked", false);
  context.output().result(report);
  return kExitOk;
}

}  // namespace qm::cli
