/*
 * Turns the relay's join and invite error codes into RelayRoomError values that carry a user
 * message and flags. A join reply's code is looked up exactly in one table, while failure texts
 * for joins and invites are searched for codes they contain.
 */
#include "relay/RelayRoomError.h"

#include <array>

namespace qm {
namespace {

// One table row holds the relay code, the message shown to the user, and the flags that error
// sets.
struct KnownCode {
  std::string_view code;
  std::string_view message;
  RelayRoomError::Flags flags;
};

// Order matters for matching inside an error text: the first four are searched in this order.
constexpr std::array<KnownCode, 5> kJoinCodes{{
    {"QM_JOIN_QUOTA_BLOCKED",
     "This device is temporarily blocked from joining rooms due to too many failed attempts.",
     {.deviceBlocked = true}},
    {"QM_JOIN_IP_BLOCKED",
     "This network is temporarily restricted due to excessive join failures. Use a VPN or Tor to bypass this if "
     "you are a real user.",
     {.networkBlocked = true}},
    {"QM_INVALID_JOIN_CODE", "The join code you entered is invalid or has expired.", {.invalidCode = true}},
    {"QM_ROOM_FULL", "This room already has 2 participants.", {.roomFull = true}},
    {"QM_QUOTA_LIMIT", "You have reached the limit of 1000 rooms.", {}},
}};

RelayRoomError make(const KnownCode& known) { return RelayRoomError(std::string(known.message), known.flags); }

}  // namespace

std::optional<RelayRoomError> RelayRoomError::forJoinCode(std::string_view code) {
  for (const auto& known : kJoinCodes) {
    // The match is exact and case-sensitive. QM_QUOTA_LIMIT is reachable only here, and it yields
    // an error with no flag set.
    if (known.code == code) return make(known);
  }
  return std::nullopt;
}

std::optional<RelayRoomError> RelayRoomError::forJoinFailure(std::string_view errorText) {
  // Only the first four rows are searched, so a text naming just QM_QUOTA_LIMIT gives nullopt.
  // When a text names several codes, the earlier row wins.
  for (std::size_t i = 0; i < 4; ++i) {
    if (errorText.find(kJoinCodes[i].code) != std::string_view::npos) return make(kJoinCodes[i]);
  }
  return std::nullopt;
}

std::optional<RelayRoomError> RelayRoomError::forInviteFailure(std::string_view errorText) {
  // The pairing limit is tested first, so a text naming both codes reports the pairing limit.
  if (errorText.find("QM_ROOM_LIMIT_PAIRING") != std::string_view::npos) {
    return RelayRoomError("This room has reached its pairing limit for the next 24 hours.", {.pairingLimit = true});
  }
  if (errorText.find("QM_ROOM_FULL") != std::string_view::npos) {
    return RelayRoomError("Cannot generate invite. Room is full.", {.roomFull = true});
  }
  return std::nullopt;
}

}  // namespace qm
