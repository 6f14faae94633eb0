// The messages table and pulls through the gateway: who may write, what the relay fills in,
// paging, limits and retention.
#include <regex>

#include "support/RelayFixture.h"

namespace qm::test {
namespace {

class Messages : public RelayFixture {
 protected:
  // Runs pull_room_history as member m and returns the parsed JSON body; a status other than 200
  // is recorded as a failure, but the test goes on and still parses the body.
  static nlohmann::json pull(const Member& m, const nlohmann::json& args = nlohmann::json::object()) {
    auto r = m.caller().rpc("pull_room_history", args);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
};

TEST_F(Messages, OnlyMembersWithValidCredentialsWriteUnderTheirOwnId) {
  Member h = host();
  Member g = guestOf(h);
  RoomKeys wrong = h.keys;
  wrong.secret = "guess";
  Member stranger = member(h.keys);
  // Same room id and device as the host, but with a secret the room never issued.
  Member badSecret{wrong, h.quota, h.device};
  // A member of a second room; the room-gone case expects the relay to refuse this room as
  // revoked.
  Member goneRoom = member(newRoom());
  const nlohmann::json payload = {{"type", "event"}};

  struct Case {
    const char* name;
    RestCaller caller;
    nlohmann::json row;
    const char* error;
  };
  auto row = [&](const Member& m, const std::string& device) {
    return nlohmann::json{{"room_id", m.keys.roomId}, {"device_id", device}, {"payload", payload}};
  };
  // Each case sets one thing wrong: the membership, the secret, the device id written against the
  // caller's own, the room id in the row against the headers, or a room that is gone. All are
  // expected to give 400 with an exact message.
  const std::vector<Case> cases = {
      {"not a member", stranger.caller(), row(stranger, stranger.device), "Unauthorized"},
      {"wrong relay auth", badSecret.caller(), row(h, h.device), "Unauthorized"},
      {"posing as the peer", h.caller(), row(h, g.device), "Unauthorized"},
      {"room named in the row differs from the headers", h.caller(), row(goneRoom, h.device), "Unauthorized"},
      {"room gone", goneRoom.caller(), row(goneRoom, goneRoom.device), "Unauthorized: room revoked"},
  };
  for (const auto& c : cases) {
    auto r = c.caller.insert(c.row);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
    EXPECT_EQ(message(r), c.error) << c.name;
  }
  // Checked before the valid sends below, so a zero here shows that none of the refused inserts
  // stored a row.
  EXPECT_EQ(db.scalar("select count(*) from public.messages where room_id = $1", {h.keys.roomId}), "0");
  // Server-side columns cannot be written by clients.
  auto forged = h.caller().insert({{"room_id", h.keys.roomId}, {"device_id", h.device}, {"payload", payload},
                                   {"server_seq", 99}});
  // A client-supplied server_seq gets 401, a different status from the 400 used for the credential
  // refusals above.
  EXPECT_EQ(forged.status, 401);
  // Both the host and the guest can still write after the refusals, so the refusals came from each
  // row and not from a blocked room.
  EXPECT_EQ(send(h, payload).status, 201);
  EXPECT_EQ(send(g, payload).status, 201);
}

TEST_F(Messages, RelayFillsIdSequenceAndFixedWidthTime) {
  Member h = host();
  const std::string envelopeId = randomId();
  // Four sends are made but three rows are expected: the first and the fourth carry the same
  // envelope id.
  ASSERT_EQ(send(h, {{"type", "event"}, {"id", envelopeId}}).status, 201);
  ASSERT_EQ(send(h, {{"type", "event"}, {"id", "not-a-uuid"}}).status, 201);
  ASSERT_EQ(send(h, {{"type", "event"}}).status, 201);
  // The same envelope sent again (a retried send) is stored once.
  ASSERT_EQ(send(h, {{"type", "event"}, {"id", envelopeId}}).status, 201);

  auto rows = db.query("select id::text, server_seq::text, created_at from public.messages where room_id = $1 "
                       "order by server_seq", {h.keys.roomId});
  // The first row keeps the client's envelope id. The ids of the other two rows are filled in by
  // the relay and are not checked.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(*rows[0][0], envelopeId);
  // The timestamp must be fixed width, with microseconds and a trailing Z. That makes string order
  // equal time order, which is what lets the check below compare created_at as plain strings.
  const std::regex fixed(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z$)");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // server_seq counts from 1 within this fresh room. The retried envelope took no number, so the
    // expected values are 1, 2 and 3.
    EXPECT_EQ(*rows[i][1], std::to_string(i + 1));
    EXPECT_TRUE(std::regex_match(*rows[i][2], fixed)) << *rows[i][2];
    if (i > 0) {
      EXPECT_LT(*rows[i - 1][2], *rows[i][2]);
    }
  }
  // An envelope id already used in another room is not taken over.
  Member other = host();
  ASSERT_EQ(send(other, {{"type", "event"}, {"id", envelopeId}}).status, 201);
  // The second room's only row must get an id other than the reused envelope id.
  EXPECT_NE(db.scalar("select id::text from public.messages where room_id = $1", {other.keys.roomId}), envelopeId);
}

TEST_F(Messages, PullPagesOfFiftyAfterTheCursor) {
  Member h = host();
  Member g = guestOf(h);
  // Even values of n come from the host and odd values from the guest, so the pages must mix both
  // devices.
  for (int i = 0; i < 120; ++i) ASSERT_EQ(send(i % 2 ? g : h, {{"type", "event"}, {"n", i}}).status, 201);

  std::vector<int> seen;
  nlohmann::json args = nlohmann::json::object();
  for (int page = 0; page < 4; ++page) {
    auto rows = pull(g, args);
    ASSERT_TRUE(rows.is_array());
    // 120 rows give pages of 50, 50 and 20, then an empty page that ends the loop.
    EXPECT_EQ(rows.size(), page < 2 ? 50u : page == 2 ? 20u : 0u);
    if (rows.empty()) break;
    for (const auto& r : rows) {
      seen.push_back(r["r_payload"]["n"].get<int>());
      EXPECT_TRUE(r.contains("r_device_id"));
    }
    // The cursor is the (created_at, id) pair of the last row on the page, so the next page starts
    // just after it.
    args = {{"p_after_at", rows.back()["r_created_at"]}, {"p_after_id", rows.back()["r_id"]}};
  }
  ASSERT_EQ(seen.size(), 120u);
  // The pages together must return every message exactly once, in the order it was sent.
  for (int i = 0; i < 120; ++i) EXPECT_EQ(seen[i], i);
  // Cursor "0" means from the start; a bare time cursor skips rows at that time.
  EXPECT_EQ(pull(g, {{"p_after_at", "0"}}).size(), 50u);
  auto first = pull(g);
  // With only the first row's time as the cursor, row n=0 is skipped, so the next page starts at
  // n=1.
  EXPECT_EQ(pull(g, {{"p_after_at", first[0]["r_created_at"]}})[0]["r_payload"]["n"], 1);
  // Another room's member sees nothing of this room.
  Member other = host();
  EXPECT_TRUE(pull(other).empty());
}

TEST_F(Messages, PullRefusesOutsiders) {
  Member h = host();
  Member stranger = member(h.keys);
  auto r = stranger.caller().rpc("pull_room_history", nlohmann::json::object());
  // P0001 is the PostgreSQL code for an exception raised from plpgsql.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["code"], "P0001");
  EXPECT_EQ(message(r), "Unauthorized");
  Member gone = member(newRoom());
  EXPECT_EQ(message(gone.caller().rpc("pull_room_history", nlohmann::json::object())), "Unauthorized: room revoked");
}

TEST_F(Messages, LimitsRefuseWithTheirCodes) {
  Member h = host();
  Member g = guestOf(h);
  {
    ScopedSetting rate(db, "message_rate_limit", "3");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(send(h, {{"type", "event"}}).status, 201);
    auto refused = send(h, {{"type", "event"}});
    EXPECT_EQ(refused.status, 400);
    // The refusal gives the time until which the device is held off, in the same fixed-width
    // format as created_at.
    const std::regex cooldown(R"(^QM_RATE_LIMIT \(cooldown_until=\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z\)$)");
    EXPECT_TRUE(std::regex_match(message(refused), cooldown)) << message(refused);
    // The limit is per device: the peer still writes.
    EXPECT_EQ(send(g, {{"type", "event"}}).status, 201);
  }
  {
    // A fresh host, so the sends under the rate limit above do not count toward this limit.
    Member s = host();
    ScopedSetting signals(db, "signal_rate_limit", "2");
    const nlohmann::json signal = {{"type", "event"}, {"event", {{"is_signal", true}, {"type", "sas_offer"}}}};
    EXPECT_EQ(send(s, signal).status, 201);
    // A broadcast kick takes the second of the two signal slots, so the next signal is refused.
    EXPECT_EQ(send(s, {{"type", "kick"}, {"target_id", "broadcast"}}).status, 201);
    EXPECT_EQ(message(send(s, signal)), "QM_SIGNAL_LIMIT_EXCEEDED");
    EXPECT_EQ(send(s, {{"type", "event"}}).status, 201);  // ordinary messages still pass
  }
  {
    Member b = host();
    ScopedSetting bandwidth(db, "room_bandwidth_bytes", "2600");
    const std::string blob(900, 'x');
    EXPECT_EQ(send(b, {{"type", "event"}, {"blob", blob}}).status, 201);
    EXPECT_EQ(send(b, {{"type", "event"}, {"blob", blob}}).status, 201);
    // 900 bytes of blob per row: two rows fit under 2600 and a third would pass 2700 on its blob
    // alone.
    EXPECT_EQ(message(send(b, {{"type", "event"}, {"blob", blob}})), "QM_BANDWIDTH_LIMIT_EXCEEDED");
  }
}

// The budget is spent by every stored byte of a row, not by its payload alone; a column longer
// than what it carries is refused outright.
TEST_F(Messages, BandwidthCountsEveryStoredByte) {
  Member b = host();
  // A relay_auth value of a million characters is refused before any budget is counted. Only the
  // first 200 characters of the reply are printed.
  auto oversized = b.caller().insert({{"room_id", b.keys.roomId}, {"device_id", b.device},
                                      {"payload", {{"type", "event"}}}, {"relay_auth", std::string(1000000, 'a')}});
  EXPECT_EQ(oversized.status, 400) << oversized.body.substr(0, 200);

  ScopedSetting bandwidth(db, "room_bandwidth_bytes", "1000");
  const nlohmann::json small = {{"type", "event"}};  // 17 bytes: 58 of them fit the budget
  int stored = 0;
  std::string refusal;
  // The loop stops at the first refusal. Payloads alone would allow 58 sends, so a refusal within
  // 10 sends shows that the other stored columns count against the budget.
  for (int i = 0; i < 10 && refusal.empty(); ++i) {
    auto r = send(b, small);
    if (r.status == 201) {
      ++stored;
    } else {
      refusal = message(r);
    }
  }
  EXPECT_EQ(refusal, "QM_BANDWIDTH_LIMIT_EXCEEDED");
  EXPECT_GE(stored, 1);
  // The refused send stored nothing, so the row count equals the number of successful sends.
  EXPECT_EQ(db.scalar("select count(*) from public.messages where room_id = $1", {b.keys.roomId}), std::to_string(stored));
}

TEST_F(Messages, RetentionRemovesRowsOlderThanSeventyTwoHours) {
  Member h = host();
  ASSERT_EQ(send(h, {{"type", "event"}, {"n", 1}}).status, 201);
  ASSERT_EQ(send(h, {{"type", "event"}, {"n", 2}}).status, 201);
  // One row is backdated past 72 hours through fmt_ts, so created_at keeps its fixed-width text
  // form.
  db.query("update public.messages set created_at = qm_private.fmt_ts(now() - interval '73 hours') "
           "where room_id = $1 and payload->>'n' = '1'", {h.keys.roomId});
  db.scalar("select qm_private.run_retention()");
  auto rows = pull(h);
  // Only the row that was not backdated survives retention.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["r_payload"]["n"], 2);
}

}  // namespace
}  // namespace qm::test
