// What a running command works with: its parsed line, its output, and, once asked for, the
// started installation with its state holders, the PIN lock already passed when the command
// needs that. Used from the CLI's main thread; core work is handed to the loop with run().
#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "CliSession.h"
#include "Invocation.h"
#include "Output.h"
#include "ProcessEndRequest.h"
#include "app/StateHolders.h"

namespace qm::cli {

class CommandContext {
 public:
  CommandContext(const Invocation& invocation, Output& output, std::istream& input);
  ~CommandContext();
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  const Invocation& invocation() const { return invocation_; }
  const std::string& argument(std::size_t index) const { return invocation_.arguments.at(index); }
  bool flag(std::string_view name) const { return invocation_.hasFlag(name); }
  Output& output() { return output_; }

  // Starts the installation on first use and waits for its services and settings. A failed
  // start throws CliError "startup_failed" with its cause. For commands that need it, the PIN
  // lock is passed first (see passLock).
  CliSession& session();
  StateHolders& holders();
  SettingsProvider& settings() { return holders().settings(); }

  // Runs `op` on the core loop of the started installation and waits for it.
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    session();
    return session_->run(std::move(op));
  }

  // A PIN given as an argument: six digits, or "-" to read one line from standard input.
  // Anything else is a usage error.
  std::string pinArgument(const std::string& given);
  // Enters `pin` on the lock screen. Returns when it unlocked; throws CliError "incorrect_pin"
  // for a wrong PIN; for the decoy PIN waits for the wipe and throws ProcessEnded.
  void enterAtLockScreen(const std::string& pin);
  // Asks a yes/no question on standard error and reads the answer from standard input; only
  // "y" or "yes" (any case) is yes, and no answer is no.
  bool confirm(std::string_view question);

  // Waits until a wipe asks to end the process, and returns the code it asked for.
  int waitForProcessEnd() { return processEnd_->wait(); }
  bool processEndRequested() const { return processEnd_->requested(); }

 private:
  void start();
  void passLock();
  std::optional<std::string> readLine();
  std::string promptForPin();

  const Invocation& invocation_;
  Output& output_;
  std::istream& input_;
  std::shared_ptr<ProcessEndRequest> processEnd_ = std::make_shared<ProcessEndRequest>();
  std::unique_ptr<CliSession> session_;
  std::unique_ptr<StateHolders> holders_;
  bool ready_ = false;  // started, and past the PIN lock where the command needs that
};

}  // namespace qm::cli
