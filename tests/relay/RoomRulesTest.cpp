// Rooms, memberships, invites and installations through the gateway, as a client calls them.
#include <functional>
#include <future>
#include <thread>

#include "support/RelayFixture.h"

namespace qm::test {
namespace {

// Tests that drive the relay's room, invite and quota procedures through a RestCaller, the way a
// client would, then check both the replies and the rows left in the qm_private and public tables.
// Fixture helpers (host, guestOf, member, signedIn, send, publish) build Member values holding
// room keys, a quota id, a masked device id and sometimes an access token, and each Member builds
// its own caller from them. Rooms, codes and quota ids come from randomId, and ScopedSetting
// lowers relay limits only inside the test that declares it. RoomRules adds nothing to
// RelayFixture, while Invites adds invite and join helpers.
class RoomRules : public RelayFixture {};

// Each case changes exactly one thing about a valid member, so the single answer it expects
// isolates that one check; every case still expects HTTP 200, because the verdict travels as the
// JSON string in the body and not as an error status.
TEST_F(RoomRules, CheckAccessAnswersForEachSituation) {
  Member h = host();
  Member g = guestOf(h);
  Member alone = host();
  Member stranger = member(h.keys);  // right secret, not a member
  // wrongSecret keeps the host's quota and device and changes only the secret, so only the relay
  // auth derived from it differs.
  RoomKeys wrong = h.keys;
  wrong.secret = "other-secret";
  Member wrongSecret{wrong, h.quota, h.device};
  // newRoom() is never published, so this room is unknown to the relay and answers "revoked"
  // rather than "unauthorized".
  Member gone = member(newRoom());

  struct Case {
    const char* name;
    RestCaller caller;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"paired host", h.caller(), "granted"},
      {"paired guest", g.caller(), "granted"},
      {"only member", alone.caller(), "alone"},
      {"not a member", stranger.caller(), "unauthorized"},
      {"wrong relay auth", wrongSecret.caller(), "unauthorized"},
      {"unknown room", gone.caller(), "revoked"},
      {"no room headers", RestCaller(), "unauthorized"},
  };
  for (const auto& c : cases) {
    auto r = c.caller.rpc("check_room_access", nlohmann::json::object());
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.json(), c.expected) << c.name;
  }
}

// Host plus one guest fill the two-device room; a third device with the right keys is refused as
// full, not as unauthorized.
TEST_F(RoomRules, ThirdDeviceIsRefusedAsRoomFull) {
  Member h = host();
  guestOf(h);
  Member third = member(h.keys);
  auto r = third.caller().rpc("publish_room", {{"p_quota_id", third.quota}, {"p_room_id", h.keys.roomId},
                                               {"p_device_id", third.device}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(message(r), "QM_ROOM_FULL");
  // Registering an existing member again changes nothing and succeeds.
  EXPECT_EQ(publish(h).status, 204);
}

// A race may not show up in a single attempt, so five rounds each start a new room with four
// would-be guests competing for the single free slot.
TEST_F(RoomRules, TwoGuestsRacingForTheSecondSlotOneWins) {
  for (int round = 0; round < 5; ++round) {
    Member h = host();
    std::vector<Member> guests = {member(h.keys), member(h.keys), member(h.keys), member(h.keys)};
    std::vector<std::future<int>> results;
    std::promise<void> go;
    // A shared_future can be copied into every thread and waited on by each one, which a plain
    // future cannot, so all four publishes are released at the same moment.
    std::shared_future<void> start = go.get_future().share();
    for (const auto& g : guests) {
      // g and start are captured by value, so every thread owns its copies and none of them refers
      // back into the loop.
      results.push_back(std::async(std::launch::async, [g, start] {
        start.wait();
        return g.caller().rpc("publish_room", {{"p_quota_id", g.quota}, {"p_room_id", g.keys.roomId},
                                               {"p_device_id", g.device}}).status;
      }));
    }
    go.set_value();
    int winners = 0;
    for (auto& f : results) winners += f.get() == 204 ? 1 : 0;
    EXPECT_EQ(winners, 1) << "round " << round;
    // The host plus exactly one winner gives "2"; db.scalar returns the text of the value, which
    // is why the number is compared as a string.
    EXPECT_EQ(db.scalar("select count(*) from qm_private.room_members where room_id = $1", {h.keys.roomId}), "2");
  }
}

TEST_F(RoomRules, CallsWithoutValidCredentialsChangeNothing) {
  Member h = host();
  RoomKeys wrong = h.keys;
  wrong.secret = "guess";
  // The intruder has a random quota and a device derived from the wrong keys, so nothing it
  // presents matches the real room.
  Member intruder{wrong, randomId(), wrong.device(randomId())};
  auto joined = intruder.caller().rpc("publish_room", {{"p_quota_id", intruder.quota}, {"p_room_id", h.keys.roomId},
                                                       {"p_device_id", intruder.device}});
  EXPECT_EQ(joined.status, 400);
  EXPECT_EQ(message(joined), "Unauthorized");
  // Even when it supplies a new relay auth digest, the re-key is refused, because the caller's own
  // headers carry the wrong secret.
  auto rekey = intruder.caller().rpc("publish_room", {{"p_quota_id", intruder.quota}, {"p_room_id", h.keys.roomId},
                                                      {"p_device_id", intruder.device}, {"p_relay_auth", wrong.digest()}});
  EXPECT_EQ(message(rekey), "Unauthorized");
  auto reset = intruder.caller().rpc("reset_room_after_kick", {{"p_quota_id", intruder.quota}, {"p_room_id", h.keys.roomId},
                                                               {"p_device_id", intruder.device}});
  EXPECT_EQ(message(reset), "Unauthorized");
  // After all three refused calls the stored digest and the single member row are checked
  // directly, proving the refused calls wrote nothing.
  EXPECT_EQ(db.scalar("select relay_auth_digest from qm_private.rooms where room_id = $1", {h.keys.roomId}), h.keys.digest());
  EXPECT_EQ(db.scalar("select count(*) from qm_private.room_members where room_id = $1", {h.keys.roomId}), "1");
  // The keycard is required on every procedure.
  auto noCard = h.caller().without("x-quillmere-keycard").rpc("check_room_access", nlohmann::json::object());
  EXPECT_EQ(noCard.status, 401);
  EXPECT_EQ(noCard.json()["code"], "42501");
}

TEST_F(RoomRules, StrongResetReplacesGuestAndCredentials) {
  Member h = host();
  Member g = guestOf(h);
  // fresh keeps the room id and changes only the secret, so the device id derived from it also
  // differs from the old one.
  RoomKeys fresh{h.keys.roomId, "new-secret-" + randomId()};
  const std::string newDevice = fresh.device("host-plain-id");
  // Reset with the old credentials, naming the host's new masked id.
  auto reset = h.caller().rpc("reset_room_after_kick", {{"p_quota_id", h.quota}, {"p_room_id", h.keys.roomId},
                                                        {"p_device_id", newDevice}});
  // The reset uses the old credentials and already names the new device; ASSERT stops the test
  // here because the re-key that follows depends on it.
  ASSERT_EQ(reset.status, 204) << reset.body;
  // Re-key: headers from the old secret, p_relay_auth of the new one.
  auto rekey = h.caller().rpc("publish_room", {{"p_quota_id", h.quota}, {"p_room_id", h.keys.roomId},
                                               {"p_device_id", newDevice}, {"p_relay_auth", fresh.digest()}});
  ASSERT_EQ(rekey.status, 204) << rekey.body;

  // Afterwards only the renewed identity is the room's sole member; both the old guest and the
  // host's old credentials become unauthorized.
  Member renewed{fresh, h.quota, newDevice};
  EXPECT_EQ(renewed.caller().rpc("check_room_access", nlohmann::json::object()).json(), "alone");
  EXPECT_EQ(g.caller().rpc("check_room_access", nlohmann::json::object()).json(), "unauthorized");
  EXPECT_EQ(h.caller().rpc("check_room_access", nlohmann::json::object()).json(), "unauthorized");
  // A new guest can now take the free slot with the new secret.
  Member next = member(fresh);
  EXPECT_EQ(next.caller().rpc("publish_room", {{"p_quota_id", next.quota}, {"p_room_id", fresh.roomId},
                                               {"p_device_id", next.device}}).status,
            204);
}

// A lone host can re-key without a reset: publish_room with a new device and p_relay_auth moves
// the caller to the new identity, and the room still answers "alone" for it.
TEST_F(RoomRules, RekeyWithoutResetRenamesTheCaller) {
  Member h = host();
  RoomKeys fresh{h.keys.roomId, "new-" + randomId()};
  const std::string newDevice = fresh.device("plain");
  ASSERT_EQ(h.caller().rpc("publish_room", {{"p_quota_id", h.quota}, {"p_room_id", h.keys.roomId},
                                            {"p_device_id", newDevice}, {"p_relay_auth", fresh.digest()}}).status,
            204);
  Member renewed{fresh, h.quota, newDevice};
  EXPECT_EQ(renewed.caller().rpc("check_room_access", nlohmann::json::object()).json(), "alone");
}

TEST_F(RoomRules, UnregisterRemovesCallerAndDeletesEmptyRoom) {
  Member h = host();
  Member g = guestOf(h);
  // A message is stored first, so the later message count of "0" shows it was deleted with the
  // room rather than never written.
  ASSERT_EQ(send(h, {{"type", "event"}}).status, 201);
  EXPECT_EQ(g.caller().rpc("unregister_server_room", {{"p_quota_id", g.quota}, {"p_room_id", g.keys.roomId}}).status, 204);
  EXPECT_EQ(h.caller().rpc("check_room_access", nlohmann::json::object()).json(), "alone");
  // The last member leaving deletes the room row and its messages, after which access checks
  // answer "revoked".
  EXPECT_EQ(h.caller().rpc("unregister_server_room", {{"p_quota_id", h.quota}, {"p_room_id", h.keys.roomId}}).status, 204);
  EXPECT_EQ(db.scalar("select count(*) from qm_private.rooms where room_id = $1", {h.keys.roomId}), "0");
  EXPECT_EQ(db.scalar("select count(*) from public.messages where room_id = $1", {h.keys.roomId}), "0");
  EXPECT_EQ(h.caller().rpc("check_room_access", nlohmann::json::object()).json(), "revoked");
  // Leaving a room the relay no longer knows succeeds, so a client can always remove it.
  EXPECT_EQ(h.caller().rpc("unregister_server_room", {{"p_quota_id", h.quota}, {"p_room_id", h.keys.roomId}}).status, 204);
}

// A peer sees its partner's masked id in every row it pulls. The id belongs to the signed-in
// user that first used it in the room: presented by anyone else, it opens nothing.
TEST_F(RoomRules, AMaskedIdBelongsToTheUserWhoFirstUsedIt) {
  // Both real members sign in and call check_room_access before any impostor is built, so their
  // masked ids are already tied to their users.
  Member h = signedIn(host());
  ASSERT_EQ(h.caller().rpc("check_room_access", nlohmann::json::object()).json(), "alone");
  Member g = signedIn(guestOf(h));
  ASSERT_EQ(g.caller().rpc("check_room_access", nlohmann::json::object()).json(), "granted");
  // The three impostors each present the host's masked id: one with the guest's token, one with no
  // token, and one as a different signed-in user holding the host's keys.
  const Member posing{g.keys, g.quota, h.device, g.accessToken};
  const Member anonymous{g.keys, g.quota, h.device, ""};
  const Member stranger = signedIn(Member{h.keys, randomId(), h.device, ""});

  // Pairing each name with a function of Member lets the same six write and read calls run
  // unchanged against every impostor.
  struct Call {
    const char* name;
    std::function<HttpReply(const Member&)> run;
  };
  const std::vector<Call> calls = {
      {"insert", [](const Member& m) { return send(m, {{"type", "event"}}); }},
      {"pull", [](const Member& m) { return m.caller().rpc("pull_room_history", nlohmann::json::object()); }},
      {"leave",
       [](const Member& m) {
         return m.caller().rpc("unregister_server_room", {{"p_quota_id", m.quota}, {"p_room_id", m.keys.roomId}});
       }},
      {"reset",
       [](const Member& m) {
         return m.caller().rpc("reset_room_after_kick",
                               {{"p_quota_id", m.quota}, {"p_room_id", m.keys.roomId}, {"p_device_id", randomId()}});
       }},
      {"re-key",
       [](const Member& m) {
         return m.caller().rpc("publish_room", {{"p_quota_id", m.quota}, {"p_room_id", m.keys.roomId},
                                                {"p_device_id", randomId()}, {"p_relay_auth", sha256Hex(randomId())}});
       }},
      {"register", [](const Member& m) { return publish(m); }},
  };
  for (const Member* m : {&posing, &anonymous, &stranger}) {
    for (const auto& call : calls) {
      auto r = call.run(*m);
      EXPECT_EQ(r.status, 400) << call.name << ": " << r.body;
      EXPECT_EQ(message(r), "Unauthorized") << call.name;
    }
    EXPECT_EQ(m->caller().rpc("check_room_access", nlohmann::json::object()).json(), "unauthorized");
  }
  EXPECT_EQ(db.scalar("select count(*) from public.messages where room_id = $1", {h.keys.roomId}), "0");
  EXPECT_EQ(db.scalar("select relay_auth_digest from qm_private.rooms where room_id = $1", {h.keys.roomId}), h.keys.digest());
  // Both original member rows remain, so the impostors' leave and reset attempts removed nobody.
  EXPECT_EQ(db.scalar("select count(*) from qm_private.room_members where room_id = $1 and device_id in ($2, $3)",
                      {h.keys.roomId, h.device, g.device}),
            "2");
  // The owner itself goes on as before.
  EXPECT_EQ(send(h, {{"type", "event"}}).status, 201);
  EXPECT_EQ(h.caller().rpc("check_room_access", nlohmann::json::object()).json(), "granted");
}

// Helpers for invite tests: codeHash hashes a random code, so each call yields a new hash, and
// invite republishes the room with that hash, placeholder encrypted name and identity, a wrapped
// relay secret and the host's current digest.
class Invites : public RelayFixture {
 protected:
  static std::string codeHash() { return sha256Hex("code-" + randomId()); }
  static HttpReply invite(const Member& h, const std::string& code) {
    return h.caller().rpc("publish_room", {{"p_quota_id", h.quota}, {"p_room_id", h.keys.roomId}, {"p_code", code},
                                           {"p_name", R"({"ciphertext":"c","nonce":"n"})"},
                                           {"p_identity", {{"ciphertext", "i"}, {"nonce", "n"}}},
                                           {"p_relay_secret", "wrapped"}, {"p_relay_auth", h.keys.digest()},
                                           {"p_device_id", h.device}});
  }
  // join_server_room reports refusals inside the returned row's r_error_code rather than as an
  // HTTP error, so join expects 200 and returns the first row; when there is none it returns null
  // json, on which indexing a key yields null instead of throwing.
  static nlohmann::json join(const RestCaller& c, const std::string& quota, const std::string& code) {
    auto r = c.rpc("join_server_room", {{"p_quota_id", quota}, {"p_code", code}});
    EXPECT_EQ(r.status, 200) << r.body;
    auto rows = r.json();
    return rows.is_array() && !rows.empty() ? rows[0] : nlohmann::json();
  }
};

TEST_F(Invites, JoinReturnsTheInviteThenRefusesOnceFull) {
  Member h = host();
  const std::string code = codeHash();
  ASSERT_EQ(invite(h, code).status, 204);
  RestCaller guest;
  auto row = join(guest, randomId(), code);
  EXPECT_EQ(row["r_room_id"], h.keys.roomId);
  EXPECT_EQ(row["r_name"], R"({"ciphertext":"c","nonce":"n"})");
  EXPECT_EQ(row["r_identity"]["ciphertext"], "i");
  EXPECT_EQ(row["r_relay_secret"], "wrapped");
  EXPECT_TRUE(row["r_error_code"].is_null());
  // The guest fills the room's second slot, so the same code that worked a moment ago now reports
  // QM_ROOM_FULL.
  guestOf(h);
  EXPECT_EQ(join(guest, randomId(), code)["r_error_code"], "QM_ROOM_FULL");
  // And the host cannot publish another invite while the room is full.
  EXPECT_EQ(message(invite(h, codeHash())), "QM_ROOM_FULL");
}

TEST_F(Invites, UnknownExpiredAndRevokedCodesAreInvalid) {
  Member h = host();
  const std::string expired = codeHash();
  const std::string revoked = codeHash();
  ASSERT_EQ(invite(h, expired).status, 204);
  ASSERT_EQ(invite(h, revoked).status, 204);
  // Expiry is forced by moving expires_at one second into the past directly in the database,
  // rather than waiting for it.
  db.query("update qm_private.invites set expires_at = now() - interval '1 second' where code_hash = $1", {expired});
  // Only the publisher can revoke.
  RestCaller other;
  // A revoke from a different quota still answers 204, so the caller cannot tell it failed; the
  // join that follows proves the code still works.
  EXPECT_EQ(other.rpc("revoke_join_code", {{"p_code_hash", revoked}, {"p_quota_id", randomId()}}).status, 204);
  EXPECT_TRUE(join(RestCaller(), randomId(), revoked)["r_error_code"].is_null());
  EXPECT_EQ(h.caller().rpc("revoke_join_code", {{"p_code_hash", revoked}, {"p_quota_id", h.quota}}).status, 204);

  // An unknown, an expired and a revoked code all give the same QM_INVALID_JOIN_CODE, so the reply
  // does not say which case applied.
  for (const auto& code : {codeHash(), expired, revoked}) {
    EXPECT_EQ(join(RestCaller(), randomId(), code)["r_error_code"], "QM_INVALID_JOIN_CODE");
  }
}

// Publishing must not reveal which code hashes are live in other rooms: a taken one is answered
// like a free one and stays with its room.
TEST_F(Invites, PublishingACodeAnotherRoomHoldsTellsNothing) {
  Member owner = host();
  const std::string code = codeHash();
  ASSERT_EQ(invite(owner, code).status, 204);
  Member prober = host();
  auto taken = invite(prober, code);
  auto free = invite(prober, codeHash());
  // Comparing both status and body shows the prober gets an identical answer either way, and the
  // join that follows confirms the taken code still leads to the owner's room.
  EXPECT_EQ(taken.status, free.status);
  EXPECT_EQ(taken.body, free.body);
  EXPECT_EQ(join(RestCaller(), randomId(), code)["r_room_id"], owner.keys.roomId);
}

TEST_F(Invites, InviteOutlivesTheClientCountdown) {
  Member h = host();
  const std::string code = codeHash();
  ASSERT_EQ(invite(h, code).status, 204);
  // The lifetime is read from the stored timestamps, expires_at minus created_at in seconds, and
  // must be at least 120.
  const auto seconds = std::stod(db.scalar(
      "select extract(epoch from expires_at - created_at) from qm_private.invites where code_hash = $1", {code}));
  EXPECT_GE(seconds, 120.0);
}

TEST_F(Invites, RepeatedFailuresBlockByQuotaAndByAddress) {
  // The failure limits are lowered to 3 per quota and 5 per address for this test only.
  ScopedSetting quotaLimit(db, "join_fail_quota_limit", "3");
  ScopedSetting ipLimit(db, "join_fail_ip_limit", "5");
  Member h = host();
  const std::string good = codeHash();
  ASSERT_EQ(invite(h, good).status, 204);

  // One installation failing three times is blocked, even for a valid code.
  RestCaller device;
  const std::string quota = randomId();
  // Three failures under one quota reach the limit of 3, so even the valid code is then refused
  // with QM_JOIN_QUOTA_BLOCKED.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(join(device, quota, codeHash())["r_error_code"], "QM_INVALID_JOIN_CODE");
  EXPECT_EQ(join(device, quota, good)["r_error_code"], "QM_JOIN_QUOTA_BLOCKED");

  // One address failing five times under changing quota ids is blocked too.
  RestCaller network;
  // Each of these five failures uses a new quota, so no single quota reaches 3, yet the shared
  // caller's address reaches 5 and is blocked.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(join(network, randomId(), codeHash())["r_error_code"], "QM_INVALID_JOIN_CODE");
  EXPECT_EQ(join(network, randomId(), good)["r_error_code"], "QM_JOIN_IP_BLOCKED");

  // Others are unaffected.
  EXPECT_EQ(join(RestCaller(), randomId(), good)["r_room_id"], h.keys.roomId);
  // The relay keeps only a digest of the address.
  EXPECT_EQ(db.scalar("select count(*) from qm_private.join_failures where ip_hash = $1",
                      {network.headers().at("x-forwarded-for")}),
            "0");
}

TEST_F(Invites, QuotaOfAThousandRooms) {
  // The limit is lowered to 2 rooms per quota: host a already counts one, b's room under the same
  // quota makes two, and c's would make three.
  ScopedSetting limit(db, "max_rooms_per_quota", "2");
  Member a = host();
  Member b = member(newRoom());
  // Only the quota field is overwritten, so b publishes its own new room under a's quota.
  b.quota = a.quota;
  ASSERT_EQ(publish(b).status, 204);
  Member c = member(newRoom());
  c.quota = a.quota;
  EXPECT_EQ(message(publish(c)), "QM_QUOTA_LIMIT");

  Member other = host();
  const std::string code = codeHash();
  ASSERT_EQ(invite(other, code).status, 204);
  // Joining through an invite counts against the same per-quota limit and is refused in the row's
  // r_error_code.
  EXPECT_EQ(join(RestCaller(), a.quota, code)["r_error_code"], "QM_QUOTA_LIMIT");
  EXPECT_EQ(db.scalar("select value from qm_private.relay_settings where key = 'max_rooms_per_quota'"), "2");
}

TEST_F(Invites, PairingLimitAfterSevenConfirmedPairingsADay) {
  Member h = host();
  // A pairing confirmation is a message whose event is marked as a signal of type pairing_confirm.
  auto confirm = [](const Member& g) {
    return send(g, {{"type", "event"},
                    {"event", {{"is_signal", true}, {"type", "pairing_confirm"}, {"ciphertext", "signal"}}}});
  };
  for (int i = 0; i < 7; ++i) {
    Member g = guestOf(h);
    ASSERT_EQ(confirm(g).status, 201) << i;
    // Each guest leaves after confirming, which frees the slot so the next guestOf can join;
    // without this the room would fill after the first guest.
    ASSERT_EQ(g.caller().rpc("unregister_server_room", {{"p_quota_id", g.quota}, {"p_room_id", g.keys.roomId}}).status, 204);
  }
  // After seven confirmed pairings both publishing an invite and an eighth guest's confirmation
  // are refused with QM_ROOM_LIMIT_PAIRING.
  EXPECT_EQ(message(invite(h, codeHash())), "QM_ROOM_LIMIT_PAIRING");
  Member eighth = guestOf(h);
  EXPECT_EQ(message(confirm(eighth)), "QM_ROOM_LIMIT_PAIRING");
}

TEST_F(Invites, PowerWipeRemovesEverythingOfTheQuota) {
  Member h = host();
  Member g = guestOf(h);
  Member solo = host();
  solo.quota = h.quota;
  // Setting solo.quota only changes the local value; this update makes the stored membership of
  // the solo room belong to h's quota as well.
  db.query("update qm_private.room_members set quota_id = $1 where room_id = $2", {h.quota, solo.keys.roomId});
  const std::string code = codeHash();
  // The shared room already holds h and g, so the invite is published on the solo room instead.
  ASSERT_EQ(invite(h, code).status, 400);  // the room is full; use the solo room for an invite
  Member solo2 = solo;
  ASSERT_EQ(invite(solo2, code).status, 204);
  ASSERT_EQ(send(solo, {{"type", "event"}}).status, 201);

  // The wipe is called with no room headers, only the quota id.
  EXPECT_EQ(RestCaller().rpc("power_wipe_plus", {{"p_quota_id", h.quota}}).status, 204);
  EXPECT_EQ(db.scalar("select count(*) from qm_private.room_members where quota_id = $1", {h.quota}), "0");
  EXPECT_EQ(db.scalar("select count(*) from qm_private.invites where quota_id = $1", {h.quota}), "0");
  // The emptied room went with its messages; the shared room stays for the guest.
  EXPECT_EQ(db.scalar("select count(*) from qm_private.rooms where room_id = $1", {solo.keys.roomId}), "0");
  EXPECT_EQ(db.scalar("select count(*) from public.messages where room_id = $1", {solo.keys.roomId}), "0");
  // The shared room survives with the guest as its only member, so the guest's access check now
  // answers "alone".
  EXPECT_EQ(g.caller().rpc("check_room_access", nlohmann::json::object()).json(), "alone");
}

}  // namespace
}  // namespace qm::test
