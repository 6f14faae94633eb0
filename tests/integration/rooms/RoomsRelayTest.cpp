/*
 * Integration tests that drive real room and timeline providers over two engine devices paired
 * with pairDirectly, then check the relay's tables with SQL and the vault and provider lists
 * afterwards. Each test builds one Holders per device, which binds the providers to that device's
 * database, crypto, sync channel, engine and its own clock, then loads the rooms and opens or
 * shows a room before acting. The three tests cover a message's delivery and read state, removing
 * a published room along with its key secrets, and the offline cap of 25 waiting messages that go
 * out in one push once back online.
 */
#include "rooms/RoomProvider.h"

#include <gtest/gtest.h>

#include "rooms/TimelineProvider.h"
#include "support/EngineFixture.h"
#include "util/Base64.h"
#include "util/Random.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using test::EngineDevice;
using test::SharedRoom;

// The room and timeline holders of one installation, bound to its engine device as start-up
// binds them to the container.
struct Holders {
  // The initialiser order follows the member declarations, so clock exists before the bindings
  // take its address. Because the bindings keep &clock and the offlineMode lambda captures this, a
  // Holders must stay at one address for its whole life, which is why the fixture keeps each one
  // behind a unique_ptr.
  Holders(asio::any_io_executor executor, EngineDevice& device)
      : clock(SystemClock::instance(), device.timings),
        rooms(RoomProvider::create({executor, device.timings})),
        timeline(TimelineProvider::create({executor, device.timings})) {
    RoomProvider::Bindings roomBindings;
    roomBindings.initialized = true;
    roomBindings.database = device.database.get();
    roomBindings.crypto = device.transport->crypto.get();
    roomBindings.sync = device.transport->sync.get();
    roomBindings.engine = device.engine.get();
    roomBindings.clock = &clock;
    roomBindings.deviceId = device.deviceId();
    rooms->bindServices(roomBindings);
    TimelineProvider::Bindings timelineBindings;
    timelineBindings.initialized = true;
    timelineBindings.database = device.database.get();
    timelineBindings.crypto = device.transport->crypto.get();
    timelineBindings.engine = device.engine.get();
    timelineBindings.clock = &clock;
    timelineBindings.deviceId = device.deviceId();
    // Read on each call rather than copied, so flipping `offline` later changes what the timeline
    // sees without binding again.
    timelineBindings.offlineMode = [this] { return offline; };
    timeline->bindServices(timelineBindings);
  }

  // Opens the room as the chat screen does.
  asio::awaitable<void> open(std::string roomId) {
    // openRoom is synchronous. Selection in the room provider is awaited before the timeline shows
    // the room, so activeRoom() is set once this returns.
    timeline->openRoom(roomId);
    co_await rooms->selectRoom(roomId);
    co_await timeline->showRoom(roomId);
  }

  // Linear scan of what the timeline currently lists. It returns nullopt while the entry has not
  // been merged yet, which lets eventually() poll it.
  std::optional<Entry> listed(const std::string& id) const {
    for (const Entry& entry : timeline->entries()) {
      if (entry.id == id) return entry;
    }
    return std::nullopt;
  }

  NetworkTimeService clock;
  std::shared_ptr<RoomProvider> rooms;
  std::shared_ptr<TimelineProvider> timeline;
  bool offline = false;
};

class RoomsRelayTest : public test::EngineFixture {
 protected:
  // Clears the holders on the core loop, so the providers are destroyed there. This happens before
  // the base fixture's destructor tears down the devices they point into.
  ~RoomsRelayTest() override {
    call([this] { holders_.clear(); });
  }

  // Created on the loop and returned by reference. The unique_ptr keeps the Holders in place while
  // holders_ grows.
  Holders& holdersOf(EngineDevice& device) {
    return *call([&] {
      holders_.push_back(std::make_unique<Holders>(executor(), device));
      return holders_.back().get();
    });
  }

  std::vector<std::unique_ptr<Holders>> holders_;
};

TEST_F(RoomsRelayTest, AMessageSentFromOneTimelineAppearsInThePeersOpenTimelineAndComesBackRead) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  pairDirectly(a, b, room);
  Holders& alice = holdersOf(a);
  Holders& bob = holdersOf(b);
  run(alice.rooms->loadRooms());
  run(bob.rooms->loadRooms());
  run(alice.open(room.id));
  run(bob.open(room.id));
  ASSERT_FALSE(call([&] { return alice.rooms->accessBlocked() || bob.rooms->accessBlocked(); }))
      << "both devices are members: the relay grants access";

  // The room selected by open(), as the provider holds it, which send() takes instead of the bare
  // id.
  const Room aliceRoom = *call([&] { return alice.rooms->activeRoom(); });
  const std::optional<Entry> sent = run(alice.timeline->send(aliceRoom, "hello through the holders"));
  ASSERT_TRUE(sent);
  // The sent entry is the first one listed, before any relay round trip.
  EXPECT_EQ(call([&] { return alice.timeline->entries().front().id; }), sent->id) << "listed at once, newest first";

  ASSERT_TRUE(eventually([&] {
    const auto got = bob.listed(sent->id);
    return got && got->decryptedContent == "hello through the holders";
  })) << "the peer's open timeline merges the entry with its text";
  ASSERT_TRUE(eventually([&] {
    const auto mine = alice.listed(sent->id);
    return mine && mine->syncState == sync_state::kOnRelay && mine->ackState == 1;
  })) << "the sender's timeline shows it on the relay and read by the peer";
  // Nothing is left waiting once the relay has the entry.
  EXPECT_TRUE(call([&] { return alice.timeline->pendingEntries().empty(); }));
}

TEST_F(RoomsRelayTest, RemovingAPublishedRoomMakesTheRelayForgetTheMemberAndPrunesRetiredSecrets) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  pairDirectly(a, b, room);
  // An earlier key of the room, retired by a reset, with its secret still in the store.
  const std::string oldRef = "master_secret_" + newUuidV4();
  // The secret is written to the store before the key rows exist, so removeRoom has a stored
  // secret for a retired key to prune.
  call([&] { a.transport->store->values[oldRef] = base64Encode(randomBytes(32)); });
  // Adding then retiring oldRef gives the room one retired key besides room.keyRef. Marking the
  // room published makes removal a relay-side operation.
  run([](EngineDevice& device, std::string id, std::string ref) -> asio::awaitable<void> {
    co_await device.database->addRoomKey(id, ref);
    co_await device.database->retireRoomKey(id, ref);
    co_await device.database->markRoomPublished(id);
  }(a, room.id, oldRef));
  Holders& alice = holdersOf(a);
  run(alice.rooms->loadRooms());
  const std::string masked = a.maskedIn(room);
  // Counts this room's membership rows on the relay for one masked id. relayQuery returns text, so
  // the results are compared as "1" and "0".
  const auto members = [&](const std::string& device) {
    return test::relayQuery("select count(*) from qm_private.room_members where room_id = '" + room.id +
                            "' and device_id = '" + device + "'");
  };
  // Precondition from pairing: this device is a member before the removal.
  ASSERT_EQ(members(masked), "1");

  EXPECT_TRUE(run(alice.rooms->removeRoom(room.id)));
  EXPECT_EQ(members(masked), "0") << "the relay forgot this device's membership";
  EXPECT_EQ(members(b.maskedIn(room)), "1") << "the peer's membership is its own";
  call([&] {
    EXPECT_FALSE(a.transport->store->values.contains(oldRef)) << "the retired key's secret is pruned";
    EXPECT_FALSE(a.transport->store->values.contains(room.keyRef)) << "the current key's secret is removed";
    EXPECT_TRUE(alice.rooms->rooms().empty());
    EXPECT_TRUE(alice.rooms->deletingRooms().empty());
    EXPECT_FALSE(a.engine->isKicking(room.id));
  });
  EXPECT_FALSE(run(a.database->getRoom(room.id)));
  EXPECT_TRUE(run(a.database->getRoomKeys(room.id)).empty());
}

TEST_F(RoomsRelayTest, InOfflineModeMessagesWaitOnTheDeviceUntilTheLimitAndGoOutAfterwards) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  pairDirectly(a, b, room);
  Holders& alice = holdersOf(a);
  run(alice.rooms->loadRooms());
  // Offline as the network holder makes it: the composer's state, and the stored switch that
  // the gate reads before every connection, so that a push the engine starts by itself (after
  // its channel connects) is refused as well.
  const auto setOffline = [&](bool offline) {
    call([&] {
      alice.offline = offline;
      // The same switch in the secure store that the transport's gate reads before each
      // connection.
      a.transport->store->values["qm_offline_mode_enabled"] = offline ? "true" : "false";
    });
  };
  setOffline(true);
  const Room stored = *call([&] { return alice.rooms->findRoom(room.id); });
  run([](Holders& h, std::string id) -> asio::awaitable<void> {
    h.timeline->openRoom(id);
    co_await h.timeline->showRoom(id);
  }(alice, room.id));

  // Each of the 25 sends is accepted while offline; ASSERT stops the test at the first one that is
  // refused.
  for (int i = 1; i <= 25; ++i) ASSERT_TRUE(run(alice.timeline->send(stored, "waiting " + std::to_string(i))));
  ASSERT_TRUE(eventually([&] { return alice.timeline->pendingEntries().empty() && alice.timeline->offlineLocked(); }))
      << "all 25 are stored, and the composer is locked";
  try {
    // The 26th unsent message must throw OfflineLimitReached instead of being stored.
    run(alice.timeline->send(stored, "one too many"));
    ADD_FAILURE() << "a 26th unsent message was accepted";
  } catch (const OfflineLimitReached& e) {
    EXPECT_STREQ(e.what(), "Offline message limit reached.");
  }
  // The vault still counts all 25 as pending.
  EXPECT_EQ(run(a.database->countPending(room.id)), 25);
  EXPECT_EQ(test::relayQuery("select count(*) from public.messages where room_id = '" + room.id +
                             "' and payload->>'type' = 'event'"),
            "0")
      << "no message reached the relay while offline";

  // Back online, the waiting messages go out in one push run.
  setOffline(false);
  // The push is started explicitly after going back online. eventuallyAsync then polls the vault
  // until no message is pending, before the relay count is checked.
  run(a.engine->push(room.id));
  ASSERT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> { co_return co_await a.database->countPending(room.id) == 0; }));
  EXPECT_EQ(test::relayQuery("select count(*) from public.messages where room_id = '" + room.id +
                             "' and payload->>'type' = 'event'"),
            "25");
}

}  // namespace
}  // namespace qm
