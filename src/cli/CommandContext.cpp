/*
 * Gives a running command lazy access to the started installation. The first session() call runs
 * start(), which builds the CliSession, creates the StateHolders on the core loop and waits for
 * the settings to load. For Access::unlocked commands it then passes the PIN lock before marking
 * the context ready. The holders are made and released on the core loop.
 */
#include "CommandContext.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <iostream>

#include "protection/LockScreen.h"
#include "protection/PinSecret.h"
#include "protection/PinTexts.h"
#include "util/WaitUntil.h"

namespace qm::cli {
namespace {

// Turns the terminal's echo off while a PIN is typed, and back on afterwards.
class EchoOff {
 public:
  // If tcgetattr fails, for example because standard input is not a terminal, active_ stays false
  // and nothing is changed or restored.
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // TCSAFLUSH applies the change after pending output and discards input typed but not yet read.
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

CommandContext::CommandContext(const Invocation& invocation, Output& output, std::istream& input)
    : invocation_(invocation), output_(output), input_(input) {}

CommandContext::~CommandContext() {
  // The holders live on the core loop; they go before the session stops it.
  if (session_ && holders_) session_->loop().call([this] { holders_.reset(); });
}

// start() must come before passLock(), which reads the settings from holders_. If passLock throws,
// ready_ stays false, and a later call retries the lock without restarting the installation.
CliSession& CommandContext::session() {
  if (ready_) return *session_;
  if (!session_) start();
  if (invocation_.command->access == Access::unlocked) passLock();
  ready_ = true;
  return *session_;
}

// The hook holds only a weak pointer to processEnd_, so a wipe that ends the process after this
// context is gone is ignored. loop().call returns the lambda's result, so holders_ is set before
// the settings wait begins.
void CommandContext::start() {
  try {
    auto hook = processEnd_->hook();
    session_ = std::make_unique<CliSession>([hook](AppEnvironment& environment) { environment.exitProcess = hook; });
  } catch (const std::exception& e) {
    throw CliError("startup_failed", e.what());
  }
  holders_ = session_->loop().call([this] {
    StateHolders::Setup setup;
    setup.services = session_->started().services;
    setup.passlockEnabled = session_->started().passlockEnabled;
    return std::make_unique<StateHolders>(std::move(setup));
  });
  SettingsProvider& settings = holders_->settings();
  // The wait runs as a coroutine on the core loop while the main thread blocks in run() until the
  // settings report loaded().
  session_->run([](SettingsProvider& provider) -> boost::asio::awaitable<void> {
    co_await waitUntil(provider, [&] { return provider.loaded(); });
  }(settings));
  // A load error is checked only once loading has finished.
  if (const auto& error = settings.loadError()) throw CliError("startup_failed", "The settings cannot be read: " + *error);
}

StateHolders& CommandContext::holders() {
  session();
  return *holders_;
}

// The PIN source is chosen in this order: the --pin value, then a prompt when the process's
// standard input is a terminal; otherwise the command fails with kExitLocked.
void CommandContext::passLock() {
  if (!holders_->settings().locked()) return;
  std::string pin;
  if (invocation_.pin) {
    pin = pinArgument(*invocation_.pin);
  } else if (::isatty(STDIN_FILENO)) {
    pin = promptForPin();
  } else {
    throw CliError("locked", "The installation is locked: give its PIN with --pin PIN (or --pin - to read it).",
                   kExitLocked);
  }
  enterAtLockScreen(pin);
}

std::string CommandContext::promptForPin() {
  std::cerr << pin_texts::kEnterPin << ": " << std::flush;
  std::optional<std::string> line;
  {
    // The inner scope restores echo before the newline is written, which stands in for the
    // unechoed Enter.
    EchoOff quiet;
    line = readLine();
  }
  std::cerr << '\n';
  if (!line) throw CliError("locked", "No PIN was entered.", kExitLocked);
  // The typed line is checked exactly as a --pin value is.
  return pinArgument(*line);
}

std::optional<std::string> CommandContext::readLine() {
  std::string line;
  if (!std::getline(input_, line)) return std::nullopt;
  // Drops one trailing carriage return, so "123456\r" from a CRLF pipe becomes "123456".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// For "-", one line is read from input_ and checked in place of the argument. Both failures carry
// the command's own usage line.
std::string CommandContext::pinArgument(const std::string& given) {
  std::string pin = given;
  if (given == "-") {
    auto line = readLine();
    if (!line) throw usageError("No PIN on standard input.", usageLine(*invocation_.command));
    pin = std::move(*line);
  }
  if (!isSixDigitPin(pin)) throw usageError("A PIN is exactly six digits.", usageLine(*invocation_.command));
  return pin;
}

void CommandContext::enterAtLockScreen(const std::string& pin) {
  auto settings = holders_->settingsHandle();
  LockScreen screen(settings);
  // Each digit is pressed in its own run on the loop. digit - '0' turns '7' into 7, which relies
  // on pinArgument having accepted only digits.
  for (const char digit : pin) session_->run(screen.pressDigit(digit - '0'));
  if (settings->duressTriggered()) {
    // The decoy PIN: like the black lock screen, say nothing until the wipe ends the process.
    throw ProcessEnded{waitForProcessEnd()};
  }
  // The checks run in a fixed order: duress first, then unlocked, then a screen error. A
  // still-locked screen with no error text means the store gave no answer.
  if (!settings->locked()) return;
  if (!screen.error().empty()) throw CliError("incorrect_pin", screen.error());
  throw CliError("pin_check_failed", "The PIN could not be checked: the settings store did not answer.");
}

bool CommandContext::confirm(std::string_view question) {
  std::cerr << question << " [y/N] " << std::flush;
  const auto answer = readLine();
  if (!answer) return false;
  std::string lower;
  // Each character is lowercased through unsigned char, so "Y" and "YES" count as yes but "ye"
  // does not. End of input counts as no.
  for (const char c : *answer) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower == "y" || lower == "yes";
}

}  // namespace qm::cli
