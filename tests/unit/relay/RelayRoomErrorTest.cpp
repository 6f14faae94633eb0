/*
 * Checks how relay room failures become user messages and flags. forJoinCode matches one exact
 * code. forJoinFailure and forInviteFailure search free text for known codes. All three return an
 * empty result when nothing matches.
 */
#include "relay/RelayRoomError.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Joins the names of the set flags, each followed by a space, in a fixed order. A case can then
// compare all five flags in one string, and an empty string means no flag is set.
std::string flagsOf(const RelayRoomError& e) {
  std::string out;
  if (e.roomFull()) out += "roomFull ";
  if (e.pairingLimit()) out += "pairingLimit ";
  if (e.deviceBlocked()) out += "deviceBlocked ";
  if (e.networkBlocked()) out += "networkBlocked ";
  if (e.invalidCode()) out += "invalidCode ";
  return out;
}

TEST(RelayRoomErrorTest, JoinCodes) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"QM_JOIN_QUOTA_BLOCKED",
       "This device is temporarily blocked from joining rooms due to too many failed attempts.", "deviceBlocked "},
      {"QM_JOIN_IP_BLOCKED",
       "This network is temporarily restricted due to excessive join failures. Use a VPN or Tor to bypass this if "
       "you are a real user.",
       "networkBlocked "},
      {"QM_INVALID_JOIN_CODE", "The join code you entered is invalid or has expired.", "invalidCode "},
      {"QM_ROOM_FULL", "This room already has 2 participants.", "roomFull "},
      {"QM_QUOTA_LIMIT", "You have reached the limit of 1000 rooms.", ""},
  };
  // The last case, QM_QUOTA_LIMIT, has a message but sets no flag.
  for (const auto& [code, message, flags] : cases) {
    auto error = RelayRoomError::forJoinCode(code);
    ASSERT_TRUE(error) << code;
    EXPECT_EQ(error->message(), message);
    EXPECT_EQ(flagsOf(*error), flags) << code;
  }
  // An unknown code gives an empty result rather than a generic error.
  EXPECT_FALSE(RelayRoomError::forJoinCode("QM_SOMETHING_NEW"));
}

TEST(RelayRoomErrorTest, FailureTextsAreSearchedInOrder) {
  // The text holds both codes. The result depends on which code is checked first, not on where it
  // sits in the text.
  auto both = RelayRoomError::forJoinFailure("P0001: QM_ROOM_FULL after QM_JOIN_IP_BLOCKED");
  ASSERT_TRUE(both);
  EXPECT_TRUE(both->networkBlocked()) << "the blocked codes are checked before room full";
  EXPECT_FALSE(RelayRoomError::forJoinFailure("QM_QUOTA_LIMIT")) << "not among the codes searched in texts";
  EXPECT_FALSE(RelayRoomError::forJoinFailure("connection reset"));

  // Both codes appear here, and the invite search picks the pairing limit over room full.
  auto limit = RelayRoomError::forInviteFailure("ERROR: QM_ROOM_LIMIT_PAIRING and QM_ROOM_FULL");
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->message(), "This room has reached its pairing limit for the next 24 hours.");
  EXPECT_EQ(flagsOf(*limit), "pairingLimit ");
  auto full = RelayRoomError::forInviteFailure("QM_ROOM_FULL");
  ASSERT_TRUE(full);
  // The invite message for a full room differs from the join message for the same code.
  EXPECT_EQ(full->message(), "Cannot generate invite. Room is full.");
  EXPECT_FALSE(RelayRoomError::forInviteFailure("timeout"));
}

}  // namespace
}  // namespace qm
