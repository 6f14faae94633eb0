// A refusal by the relay: the error body of a remote procedure or insert (code, message,
// details, hint) with its HTTP status. what() is the relay's message, where callers look for
// the relay's error codes ("QM_...", "Unauthorized", "revoked"). Any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace qm {

class RelayError : public std::runtime_error {
 public:
  RelayError(std::string message, int status, std::string code, std::string details = {}, std::string hint = {})
      : std::runtime_error(std::move(message)),
        status_(status),
        code_(std::move(code)),
        details_(std::move(details)),
        hint_(std::move(hint)) {}

  int status() const { return status_; }
  const std::string& code() const { return code_; }
  const std::string& details() const { return details_; }
  const std::string& hint() const { return hint_; }

 private:
  int status_;
  std::string code_;
  std::string details_;
  std::string hint_;
};

}  // namespace qm
