/*
 * Tests decideHistoryRequest with a table whose cases each fall through to a later rule than the
 * one before. The rules run in this order: the asker is an invitee, this device has a higher
 * sequence than the asker, the asker reports no last message, and finally whether a batch older
 * than the asker's last message exists. Each case checks both the answer and the exact reason
 * text.
 */
#include "sync/history/HistoryDecision.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(HistoryDecisionTest, TheFirstRuleThatAppliesDecides) {
  const struct {
    const char* what;
    HistoryRequestFacts facts;
    bool canHelp;
    const char* reason;
  } cases[] = {
      {"an invitee gets whatever there is", {3, 9, true, true, "m", false}, true, "Peer is Invitee and myMaxSeq (3) > 0"},
      {"nothing to give an invitee", {0, 0, true, false, std::nullopt, false}, false, ""},
      {"more than the asker has", {9, 3, false, true, "m", false}, true, "myMaxSeq (9) > senderMaxSeq (3)"},
      {"no entries here", {0, 0, false, false, std::nullopt, false}, false, ""},
      {"the asker has none, this device some", {5, 5, false, true, std::nullopt, false}, true,
       "lastMessageId is null and myMaxSeq > 0"},
      {"older entries than the asker's oldest", {5, 5, false, true, "m", true}, true, "Have history batch before m"},
      {"nothing older than the asker's oldest", {5, 5, false, true, "m", false}, false, "Have history batch before m"},
      {"fewer than the asker, nothing older", {2, 5, false, true, "m", false}, false, "Have history batch before m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HistoryDecision decision = decideHistoryRequest(c.facts);
    EXPECT_EQ(decision.canHelp, c.canHelp);
    // Reasons are compared as exact strings, so rewording one breaks this test.
    EXPECT_EQ(decision.reason, c.reason);
  }
}

}  // namespace
}  // namespace qm
