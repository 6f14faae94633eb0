// A failure a command reports to its user: a stable code for scripts ("usage", "locked",
// "incorrect_pin", ...), the message a person reads, and the process exit status. A plain value.
#pragma once

#include <stdexcept>
#include <string>

namespace qm::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;   // unknown command, option or stray argument
inline constexpr int kExitLocked = 3;  // the PIN lock is on and no PIN was given

class CliError : public std::runtime_error {
 public:
  CliError(std::string code, const std::string& message, int exitCode = kExitFailure, std::string usage = {})
      : std::runtime_error(message), code_(std::move(code)), exitCode_(exitCode), usage_(std::move(usage)) {}

  const std::string& code() const { return code_; }
  int exitCode() const { return exitCode_; }
  // The usage line of the command concerned, for usage errors; empty otherwise.
  const std::string& usage() const { return usage_; }

 private:
  std::string code_;
  int exitCode_;
  std::string usage_;
};

inline CliError usageError(const std::string& message, std::string usage) {
  return CliError("usage", message, kExitUsage, std::move(usage));
}

// The process is ending on the core's request (a wipe ran): the command prints nothing more and
// the process exits with `code`.
struct ProcessEnded {
  int code = 0;
};

}  // namespace qm::cli
