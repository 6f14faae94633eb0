#include "sync/SyncEngine.h"

#include <gtest/gtest.h>

#include "crypto/Derivations.h"
#include "support/EngineFixture.h"
#include "util/Base64.h"
#include "util/Log.h"
#include "util/Random.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
using namespace std::chrono_literals;
using test::EngineDevice;
using test::SharedRoom;

class EngineKickRelayTest : public test::EngineFixture {
 protected:
  bool sendSignal(EngineDevice& from, const SharedRoom& room, const std::string& type, const std::string& target,
                  const std::optional<std::string>& secret = std::nullopt) {
    SendOptions options;
    options.room = room.id;
    options.secret = secret.value_or(room.relaySecret);
    return run(from.transport->sync->sendEnvelope(json{{"type", type}, {"target_id", target}}, options));
  }
  std::optional<Room> roomOf(EngineDevice& device, const SharedRoom& room) { return run(device.database->getRoom(room.id)); }
  // A room paired between `a` and `b` where both are about to kick the other: each holds the
  // room as transitioning, as its own kick flow does while its kick is in flight.
  SharedRoom pairWithKicksInFlight(EngineDevice& a, EngineDevice& b) {
    const SharedRoom room = test::makeSharedRoom();
    pairDirectly(a, b, room);
    call([&] {
      a.engine->markTransitioning(room.id, true);
      b.engine->markTransitioning(room.id, true);
    });
    return room;
  }
  // Crossing kicks between `a` and `b`: the lower masked id deletes the room with its master
  // secret, the greater one keeps it and ignores the kick it received.
  void expectDecidedByTieBreaker(EngineDevice& a, EngineDevice& b, const SharedRoom& room, const LogCapture& log) {
    EngineDevice& winner = a.maskedIn(room) > b.maskedIn(room) ? a : b;
    EngineDevice& loser = &winner == &a ? b : a;
    ASSERT_TRUE(eventually([&] { return !loser.eventsOf(SyncEventType::kicked).empty(); }));
    EXPECT_FALSE(roomOf(loser, room)) << "the lower id deletes the room";
    EXPECT_FALSE(loser.transport->store->values.contains(room.keyRef)) << "with its master secret";
    EXPECT_TRUE(log.contains("SyncEngine: Tie-breaker LOSS (My ID " + loser.maskedIn(room) + " < Peer " +
                             winner.maskedIn(room) + "). Proceeding with deletion."));
    ASSERT_TRUE(eventually([&] {
      return log.contains("SyncEngine: Tie-breaker WIN (My ID " + winner.maskedIn(room) + " > Peer " +
                          loser.maskedIn(room) + "). Ignoring incoming kick.");
    }));
    EXPECT_TRUE(roomOf(winner, room));
    EXPECT_TRUE(call([&] { return winner.eventsOf(SyncEventType::kicked).empty(); }));
  }
  // Waits until the device's pull pass of the room has ended.
  // Until the pull that the last sync pass started has handled its last page.
  void waitForPull(EngineDevice& device, const SharedRoom& room) {
    ASSERT_TRUE(eventually([&] { return device.engine->pullPassEnded(room.id); }));
  }
};

TEST_F(EngineKickRelayTest, CrossingKicksAreDecidedByTheTieBreakerOnBothSides) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = pairWithKicksInFlight(a, b);
  LogCapture log;
  ASSERT_TRUE(sendSignal(a, room, "kick", b.maskedIn(room)));
  ASSERT_TRUE(sendSignal(b, room, "kick", a.maskedIn(room)));
  expectDecidedByTieBreaker(a, b, room, log);
}

// A sync pass may bring a device's own kick back while that kick is still in its tie-breaker
// window. The peer must stay known then, or the peer's crossing kick is dropped as a stranger's.
TEST_F(EngineKickRelayTest, AnOwnKickPulledInsideTheTieBreakerWindowStillLetsTheCrossingKickBeDecided) {
  for (const bool winnerPullsFirst : {true, false}) {
    SCOPED_TRACE(winnerPullsFirst ? "the winner pulls its own kick" : "the loser pulls its own kick");
    EngineDevice& a = engineDevice();
    EngineDevice& b = engineDevice();
    const SharedRoom room = pairWithKicksInFlight(a, b);
    LogCapture log;
    const bool aWins = a.maskedIn(room) > b.maskedIn(room);
    EngineDevice& first = aWins == winnerPullsFirst ? a : b;
    EngineDevice& second = &first == &a ? b : a;

    ASSERT_TRUE(sendSignal(first, room, "kick", second.maskedIn(room)));
    run(first.transport->sync->pull(room.id, std::nullopt, std::nullopt, first.deviceId(), room.relaySecret));
    // Wait until the page with the own kick has been handled, whichever way it went.
    ASSERT_TRUE(eventually([&] {
      return log.contains("SyncEngine: Keeping peer of " + room.id + " while its own kick is in flight") ||
             log.contains("SyncEngine: Reconciling own history kick for " + room.id);
    }));
    const std::optional<Room> held = roomOf(first, room);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->peerId, second.maskedIn(room));
    ASSERT_TRUE(sendSignal(second, room, "kick", first.maskedIn(room)));
    expectDecidedByTieBreaker(a, b, room, log);
  }
}

TEST_F(EngineKickRelayTest, AKickReplayedFromBeforeAReKeyIsDroppedAsOldEra) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  pairAsMembersOnly(a, b, room);
  // Signed with the room's first secret; "broadcast" so that only the era decides.
  ASSERT_TRUE(sendSignal(b, room, "kick", "broadcast"));

  // A re-keys the room after a kick, as a strong reset does (long enough ago that the
  // immunity is over): new master secret and relay secret, the old key retired, the old one
  // still accepted for the history pull.
  const std::string newKeyRef = "master_secret_" + newUuidV4();
  const SecretBytes newMaster(randomBytes(32));
  const std::string newSecret = crypto::deriveRelaySecret(newMaster, room.id);
  a.transport->store->values[newKeyRef] = base64Encode(newMaster.view());
  run(a.transport->sync->resetAfterKick(room.id, room.relaySecret, newSecret));
  run(a.transport->sync->publishRoom(room.id, newSecret, room.relaySecret));
  Room rekeyed = *roomOf(a, room);
  rekeyed.roomKeyRef = newKeyRef;
  rekeyed.relaySecret = newSecret;
  rekeyed.lastKickAt = SystemClock::instance().now() - 300s;
  run(a.database->saveRoom(rekeyed));
  run(a.database->retireRoomKey(room.id, room.keyRef));
  run(a.database->addRoomKey(room.id, newKeyRef));

  LogCapture log;
  SharedRoom current = room;
  current.keyRef = newKeyRef;
  current.relaySecret = newSecret;
  ASSERT_TRUE(run(a.connect(current)));  // the sync pass pulls the room from the start
  ASSERT_TRUE(eventually([&] { return log.contains("SyncEngine: Ignoring STALE history kick signal (Old Era)"); }));
  waitForPull(a, current);
  EXPECT_TRUE(roomOf(a, room));
  EXPECT_TRUE(call([&] { return a.eventsOf(SyncEventType::kicked).empty(); }));
}

TEST_F(EngineKickRelayTest, ARoomRecentlyResetOrWaitingForAPairIsNotDeletedByAKick) {
  const struct {
    const char* what;
    bool waitingForPair;
    const char* target;  // "peer" for this device's masked id
    const char* immunityLog;
  } cases[] = {
      {"reset 60 s ago, kicked by its peer", false, "peer", "Status: Synced)"},
      // A re-keyed room whose pull has ended stays "WaitingForPair" without a peer, and with it
      // protected: a finished pull must not turn it "Synced".
      {"waiting for a new pair, kicked by anyone", true, "broadcast", "Status: WaitingForPair)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineDevice& a = engineDevice();
    EngineDevice& b = engineDevice();
    const SharedRoom room = test::makeSharedRoom();
    Room installed = run(a.install(room, c.waitingForPair ? std::nullopt : std::optional<std::string>(b.maskedIn(room)),
                                   c.waitingForPair ? "WaitingForPair" : "Synced"));
    if (!c.waitingForPair) {
      installed.lastKickAt = SystemClock::instance().now() - 60s;
      run(a.database->saveRoom(installed));
    }
    run(b.install(room, a.maskedIn(room)));
    ASSERT_TRUE(run(a.connect(room)));
    ASSERT_TRUE(run(b.connect(room)));
    waitForPull(a, room);
    EXPECT_EQ(roomOf(a, room)->status, c.waitingForPair ? "WaitingForPair" : "Synced");

    LogCapture log;
    const std::string target = std::string(c.target) == "peer" ? a.maskedIn(room) : std::string(c.target);
    ASSERT_TRUE(sendSignal(b, room, "kick", target));
    ASSERT_TRUE(eventually([&] { return log.contains("SyncEngine: Aborting deletion for " + room.id); }));
    EXPECT_TRUE(log.contains(c.immunityLog));
    EXPECT_TRUE(roomOf(a, room));
    EXPECT_TRUE(a.transport->store->values.contains(room.keyRef));
  }
}

TEST_F(EngineKickRelayTest, APulledOwnKickClearsThePeerAndNothingElse) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  pairAsMembersOnly(a, b, room);
  const Entry kept = run(a.sealedEntry(room, "kept"));
  run(a.database->insertEntry(kept));
  run(a.engine->push(room.id));
  ASSERT_TRUE(sendSignal(a, room, "kick", b.maskedIn(room)));

  LogCapture log;
  ASSERT_TRUE(run(a.connect(room)));
  ASSERT_TRUE(eventually([&] {
    return log.contains("SyncEngine: Reconciling own history kick for " + room.id + ". Peer removed.");
  }));
  ASSERT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
    const auto stored = co_await a.database->getRoom(room.id);
    co_return stored && !stored->peerId;
  }));
  EXPECT_TRUE(run(a.entry(room.id, kept.id)));
  EXPECT_TRUE(a.transport->store->values.contains(room.keyRef));
  EXPECT_TRUE(call([&] { return a.eventsOf(SyncEventType::kicked).empty(); }));
}

TEST_F(EngineKickRelayTest, ALiveUnpairFromThePeerIsReportedWhateverItsTarget) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  pairDirectly(a, b, room);
  ASSERT_TRUE(sendSignal(b, room, "unpair", "someone-else"));
  ASSERT_TRUE(eventually([&] { return !a.eventsOf(SyncEventType::unpairedReceived).empty(); }));
  EXPECT_EQ(call([&] { return a.eventsOf(SyncEventType::unpairedReceived)[0].roomId; }), room.id);
  EXPECT_TRUE(roomOf(a, room)) << "the registry decides what an unpair does";
}

}  // namespace
}  // namespace qm
