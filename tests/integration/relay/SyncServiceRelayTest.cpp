/*
 * Drives SyncService against the live test relay, one behaviour per test: sign-in and paged pulls,
 * how join and invite refusals map to RelayRoomError flags and texts, relay limits set through
 * SQL, quota refusals on the error feed, call lanes and their depth warnings, and the clock
 * offset. Devices come from the RelayFixture through device(); pair() creates a real invite on the
 * host and joins it on the guest. Tests that change qm_private.relay_settings put the value back
 * before they end, because the relay is shared with later tests.
 */
#include "relay/SyncService.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "relay/NetworkTimeService.h"
#include "relay/RelayRoomError.h"
#include "support/RelayFixture.h"
#include "util/Log.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
using namespace std::chrono_literals;
using test::RelayDevice;

// Waits on a timer bound to the calling coroutine's executor, so the loop keeps running other work
// during the pause.
asio::awaitable<void> sleepFor(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

class SyncServiceRelayTest : public test::RelayFixture {
 protected:
  RelayDevice& device(Timings timings = {}) { return addDevice({.timings = timings}); }


  // A room with host and guest joined through a real invite, both with the room's secret.
  struct PairedRoom {
    // Fresh ids for each PairedRoom keep rooms from different tests apart on the shared relay.
    std::string room = newUuidV4();
    std::string secret = "relay-secret-" + newUuidV4();
  };
  // Checks that the guest unwrapped the same relay secret the host gave createInvite.
  void pair(RelayDevice& host, RelayDevice& guest, const PairedRoom& paired) {
    const std::string code = "ABCD-EFGH-" + newUuidV4().substr(0, 4);
    auto invite = run(host.sync->createInvite(code, paired.room, json{{"ciphertext", "n"}, {"nonce", "n"}},
                                              json{{"ciphertext", "i"}, {"nonce", "i"}}, paired.secret));
    ASSERT_TRUE(invite);
    auto joined = run(guest.sync->joinRoom(code));
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->relaySecret, paired.secret);
  }
};

TEST_F(SyncServiceRelayTest, SignsInCallsWithRoomHeadersAndPullsInPages) {
  RelayDevice& host = device();
  run(host.sync->ensureSignIn());
  EXPECT_TRUE(call([&] { return host.relay->signedIn(); }));
  EXPECT_TRUE(host.store->values.contains("relay_session")) << "the sign-in is kept for the next start";

  const std::string room = newUuidV4();
  const std::string secret = "secret-" + newUuidV4();
  run(host.sync->publishRoom(room, secret));
  // The three answers: the host's own room with no peer yet is "alone", a wrong secret is
  // "unauthorized", and a room the relay never saw is "revoked".
  EXPECT_EQ(run(host.sync->checkAccess(room, std::nullopt, secret)), "alone");
  EXPECT_EQ(run(host.sync->checkAccess(room, std::nullopt, std::string("wrong"))), "unauthorized");
  EXPECT_EQ(run(host.sync->checkAccess(newUuidV4(), std::nullopt, secret)), "revoked");

  std::vector<std::string> sent;
  for (int i = 0; i < 120; ++i) {
    const std::string id = newUuidV4();
    sent.push_back(id);
    SendOptions options;
    options.room = room;
    options.secret = secret;
    const bool ok = run(host.sync->sendEnvelope(json{{"type", "receipt"}, {"id", id}, {"n", i}}, options));
    ASSERT_TRUE(ok) << i;
  }

  std::vector<std::size_t> pageSizes;
  std::vector<std::string> pulled;
  // "0" as the first cursor asks for everything from the start of the room.
  std::optional<std::string> afterAt = "0";
  std::optional<std::string> afterId;
  // 120 sent rows at 50 per page need three pages: 50, 50, then 20 with has_more false; the cap of
  // 4 only keeps a broken has_more from looping forever.
  for (int page = 0; page < 4; ++page) {
    const std::size_t before = call([&] { return host.incoming.size(); });
    run(host.sync->pull(room, afterAt, afterId, std::nullopt, secret));
    ASSERT_TRUE(eventually([&] { return host.incoming.size() > before; }));
    const json item = call([&] { return host.incoming.back(); });
    ASSERT_EQ(item["type"], "pull_batch") << item.dump();
    pageSizes.push_back(item["events"].size());
    for (const auto& envelope : item["events"]) {
      pulled.push_back(envelope["id"]);
      EXPECT_EQ(envelope["_msg_id"], envelope["id"]);
    }
    if (!item["events"].empty()) {
      EXPECT_EQ(item["next_cursor_at"], item["events"].back()["_server_at"]);
      EXPECT_EQ(item["next_cursor_id"], item["events"].back()["_msg_id"]);
    }
    afterAt = item["next_cursor_at"].get<std::string>();
    // next_cursor_id may be null, and then no id cursor is passed on the next pull.
    afterId = item["next_cursor_id"].is_string() ? std::optional(item["next_cursor_id"].get<std::string>()) : std::nullopt;
    if (!item["has_more"].get<bool>()) break;
  }
  EXPECT_EQ(pageSizes, (std::vector<std::size_t>{50, 50, 20}));
  EXPECT_EQ(pulled, sent) << "rows keep their envelope ids and come in insertion order";
}

TEST_F(SyncServiceRelayTest, JoinAndInviteRefusalsBecomeTheUsersMessages) {
  RelayDevice& host = device();
  RelayDevice& guest = device();
  PairedRoom paired;
  const std::string code = "QRST-UVWX-" + newUuidV4().substr(0, 4);
  ASSERT_TRUE(run(host.sync->createInvite(code, paired.room, json{{"ciphertext", "n"}, {"nonce", "n"}},
                                          json{{"ciphertext", "i"}, {"nonce", "i"}}, paired.secret)));
  // Spaces around and inside the code check that joinRoom accepts a loosely typed code.
  auto joined = run(guest.sync->joinRoom(" " + code.substr(0, 4) + " " + code.substr(4) + " "));  // typed loosely
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->roomId, paired.room);
  EXPECT_EQ(joined->relaySecret, paired.secret) << "the secret is unwrapped with the join code";

  struct Case {
    std::string name;
    std::function<void()> act;
    std::string message;
    // Flags left out of a case's braces stay false; aggregate order is roomFull, pairingLimit,
    // deviceBlocked, networkBlocked, invalidCode, so the unknown-code case sets only invalidCode.
    bool roomFull = false, pairingLimit = false, deviceBlocked = false, networkBlocked = false, invalidCode = false;
  };
  RelayDevice& third = device();
  RelayDevice& stranger = device();
  // The third device and the extra invite both hit the two-participant room created above.
  const std::vector<Case> cases = {
      {"third device", [&] { run(third.sync->joinRoom(code)); }, "This room already has 2 participants.", true},
      {"invite for a full room",
       [&] {
         run(host.sync->createInvite("FULL-FULL-" + newUuidV4().substr(0, 4), paired.room, json::object(), json::object(),
                                     paired.secret));
       },
       "Cannot generate invite. Room is full.", true},
      {"unknown code", [&] { run(stranger.sync->joinRoom("ZZZZ-ZZZZ-ZZZZ")); },
       "The join code you entered is invalid or has expired.", false, false, false, false, true},
  };
  // A case that does not throw fails through ADD_FAILURE; an exception other than RelayRoomError
  // escapes the loop and fails the test.
  for (const auto& c : cases) {
    try {
      c.act();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const RelayRoomError& e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
      EXPECT_EQ(e.roomFull(), c.roomFull) << c.name;
      EXPECT_EQ(e.pairingLimit(), c.pairingLimit) << c.name;
      EXPECT_EQ(e.deviceBlocked(), c.deviceBlocked) << c.name;
      EXPECT_EQ(e.networkBlocked(), c.networkBlocked) << c.name;
      EXPECT_EQ(e.invalidCode(), c.invalidCode) << c.name;
    }
  }
}

TEST_F(SyncServiceRelayTest, RelayLimitsBecomeTheUsersMessages) {
  RelayDevice& host = device();
  RelayDevice& guest = device();
  // With the limit at 2, the two failed joins use up the device's allowance and the third is
  // refused as deviceBlocked.
  test::relaySql("update qm_private.relay_settings set value = '2' where key = 'join_fail_quota_limit'");
  for (int i = 0; i < 2; ++i) EXPECT_THROW(run(guest.sync->joinRoom("NONE-NONE-NON" + std::to_string(i))), RelayRoomError);
  try {
    run(guest.sync->joinRoom("NONE-NONE-NONE"));
    ADD_FAILURE() << "not blocked";
  } catch (const RelayRoomError& e) {
    EXPECT_TRUE(e.deviceBlocked());
    EXPECT_EQ(e.message(), "This device is temporarily blocked from joining rooms due to too many failed attempts.");
  }
  // Clearing the recorded failures stops them counting against the IP check that follows.
  test::relaySql("delete from qm_private.join_failures");

  test::relaySql("update qm_private.relay_settings set value = '1' where key = 'join_fail_ip_limit'");
  RelayDevice& other = device();
  EXPECT_THROW(run(other.sync->joinRoom("IPIP-IPIP-IPIP")), RelayRoomError);
  try {
    // A fresh device has a new identity but the same loopback address, so only the per-network
    // count can block it after the one failure by other.
    run(device().sync->joinRoom("IPIP-IPIP-IPIQ"));
    ADD_FAILURE() << "not blocked";
  } catch (const RelayRoomError& e) {
    EXPECT_TRUE(e.networkBlocked());
  }
  test::relaySql("delete from qm_private.join_failures");
  test::relaySql("update qm_private.relay_settings set value = '20' where key = 'join_fail_ip_limit'");

  // One room per quota: a guest who already has a room cannot join a second one.
  test::relaySql("update qm_private.relay_settings set value = '1' where key = 'max_rooms_per_quota'");
  // With max_rooms_per_quota at 1, this published room fills the guest's allowance before it tries
  // to join.
  run(guest.sync->publishRoom(newUuidV4(), std::string("own-room-secret")));
  const std::string code = "LIMI-TLIM-" + newUuidV4().substr(0, 4);
  ASSERT_TRUE(run(host.sync->createInvite(code, newUuidV4(), json::object(), json::object(), std::string("s"))));
  try {
    run(guest.sync->joinRoom(code));
    ADD_FAILURE() << "quota not enforced";
  } catch (const RelayRoomError& e) {
    EXPECT_EQ(e.message(), "You have reached the limit of 1000 rooms.");
    EXPECT_FALSE(e.roomFull() || e.pairingLimit() || e.deviceBlocked() || e.networkBlocked() || e.invalidCode());
  }
  test::relaySql("update qm_private.relay_settings set value = '1000' where key = 'max_rooms_per_quota'");

  // At 0 pairings a day, even a new device's first invite is refused.
  test::relaySql("update qm_private.relay_settings set value = '0' where key = 'max_pairings_per_day'");
  try {
    run(device().sync->createInvite("PAIR-PAIR-PAIR", newUuidV4(), json::object(), json::object(), std::string("s")));
    ADD_FAILURE() << "pairing limit not enforced";
  } catch (const RelayRoomError& e) {
    EXPECT_TRUE(e.pairingLimit());
    EXPECT_EQ(e.message(), "This room has reached its pairing limit for the next 24 hours.");
  }
  test::relaySql("update qm_private.relay_settings set value = '7' where key = 'max_pairings_per_day'");
}

TEST_F(SyncServiceRelayTest, RoomQuotaRefusalsAlsoReachTheErrorFeed) {
  RelayDevice& host = device();
  RelayDevice& guest = device();
  std::vector<RelayErrorItem> reported;
  // Subscribed on the loop; the callback appends to reported by reference.
  auto subscription = call([&] {
    return guest.sync->errors().subscribe([&](const RelayErrorItem& item) { reported.push_back(item); });
  });
  test::relaySql("update qm_private.relay_settings set value = '1' where key = 'max_rooms_per_quota'");
  run(guest.sync->publishRoom(newUuidV4(), std::string("first-room-secret")));
  const std::string second = newUuidV4();
  // The second publish is over the one-room quota.
  EXPECT_THROW(run(guest.sync->publishRoom(second, std::string("second-room-secret"))), std::exception);
  const std::string code = "QUOT-AQUO-" + newUuidV4().substr(0, 4);
  ASSERT_TRUE(run(host.sync->createInvite(code, newUuidV4(), json::object(), json::object(), std::string("s"))));
  EXPECT_THROW(run(guest.sync->joinRoom(code)), RelayRoomError);
  test::relaySql("update qm_private.relay_settings set value = '1000' where key = 'max_rooms_per_quota'");

  ASSERT_TRUE(eventually([&] { return reported.size() >= 2; }));
  // The subscription is dropped on the loop before the size is checked, so no later item can be
  // appended.
  call([&] { subscription.reset(); });
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0].roomId, second);
  EXPECT_NE(reported[0].error.find("QM_QUOTA_LIMIT"), std::string::npos);
  // The first item names the refused room; the join refusal has no room id.
  EXPECT_EQ(reported[1].roomId, "") << "a join refusal names no room";
  EXPECT_NE(reported[1].error.find("QM_QUOTA_LIMIT"), std::string::npos);
}

TEST_F(SyncServiceRelayTest, DeepLanesWarnButStillRunEveryCallInOrder) {
  RelayDevice& host = device();
  LogCapture capture;
  const auto order = run([](RelayDevice& d) -> asio::awaitable<std::vector<int>> {
    auto ex = co_await asio::this_coro::executor;
    auto log = std::make_shared<std::vector<int>>();
    auto done = std::make_shared<int>(0);
    // Thirty-one calls with the second argument true and 151 with false, all on one room; only the
    // true calls record their index.
    for (int i = 0; i < 31; ++i) {
      asio::co_spawn(ex, d.sync->call<void>(CallTarget{"lane-room", std::nullopt, std::nullopt}, true, std::nullopt,
                                            [log, i](HttpHeaders) -> asio::awaitable<void> {
                                              co_await sleepFor(1ms);
                                              log->push_back(i);
                                            }),
                     [done](std::exception_ptr) { ++*done; });
    }
    // 151 calls are one more than the 150 limit named in the warning.
    for (int i = 0; i < 151; ++i) {
      asio::co_spawn(ex, d.sync->call<void>(CallTarget{"lane-room", std::nullopt, std::nullopt}, false, std::nullopt,
                                            [](HttpHeaders) -> asio::awaitable<void> { co_await sleepFor(1ms); }),
                     [done](std::exception_ptr) { ++*done; });
    }
    while (*done < 182) co_await sleepFor(5ms);
    // done reaches 182, the sum of both loops, because each completion handler counts a call
    // whether or not it threw.
    co_return *log;
  }(host));
  std::vector<int> expected(31);
  std::iota(expected.begin(), expected.end(), 0);
  // The recorded order 0..30 shows the calls with true ran one after another in the order they
  // were spawned.
  EXPECT_EQ(order, expected);
  // Each warning appears exactly once, at the depth just past its limit.
  EXPECT_EQ(capture.count("SyncService: Write Lock queue too deep (31). limit=30"), 1u);
  EXPECT_EQ(capture.count("SyncService: Read Lock queue too deep (151). limit=150"), 1u);
  EXPECT_EQ(capture.count("Lock queue too deep"), 2u);
}

TEST_F(SyncServiceRelayTest, ARelayClockAheadOfOursBecomesTheOffset) {
  RelayDevice& host = device();
  // Our clock 90 s behind the relay's is the relay's clock 90 s ahead of ours.
  ManualClock behind(SystemClock::instance().now() - 90s);
  NetworkTimeService networkTime(behind, Timings{});
  run(networkTime.sync(call([&] { return host.sync->quotaId(); }),
                       [&host](json params) { return host.sync->serverTime(std::move(params)); }));
  const auto offset = call([&] { return networkTime.offset(); });
  // The bounds 89 s and 92 s leave room for one loopback round trip around the 90 s offset.
  EXPECT_GT(offset, 89s);
  EXPECT_LT(offset, 92s) << "one round trip on loopback at most";
}

}  // namespace
}  // namespace qm
