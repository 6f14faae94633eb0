// The error of the join and invite operations: a message for the user and what went wrong.
// A plain value, any thread.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm {

class RelayRoomError : public std::runtime_error {
 public:
  struct Flags {
    bool roomFull = false;
    bool pairingLimit = false;
    bool deviceBlocked = false;
    bool networkBlocked = false;
    bool invalidCode = false;
  };

  RelayRoomError(std::string message, Flags flags) : std::runtime_error(std::move(message)), flags_(flags) {}

  std::string message() const { return what(); }
  bool roomFull() const { return flags_.roomFull; }
  bool pairingLimit() const { return flags_.pairingLimit; }
  bool deviceBlocked() const { return flags_.deviceBlocked; }
  bool networkBlocked() const { return flags_.networkBlocked; }
  bool invalidCode() const { return flags_.invalidCode; }

  // The error a join reply's `r_error_code` stands for; nullopt for a code we do not know.
  static std::optional<RelayRoomError> forJoinCode(std::string_view code);
  // The error named inside a failed join's text (device blocked, network blocked, invalid code,
  // room full, checked in that order); nullopt when it names none.
  static std::optional<RelayRoomError> forJoinFailure(std::string_view errorText);
  // The error named inside a failed invite's text; nullopt when the failure is not one of them.
  static std::optional<RelayRoomError> forInviteFailure(std::string_view errorText);

 private:
  Flags flags_;
};

}  // namespace qm
