/*
 * Tests the room list holder on the fixture's started installation, where every relay connection
 * is refused. It covers creation, reloading the active room, selection, access checks, removal,
 * unpair signals, debounced reloads, colours and order. Each step either runs a coroutine to its
 * end with run() or reads holder state on the loop with call(). Engine events are injected with
 * publish(), and effects of those events are polled with eventually(). The strong reset can be
 * swapped for a recorder, so a test sees which rooms it ran for.
 */
#include "rooms/RoomProvider.h"

#include <thread>

#include <gtest/gtest.h>

#include "RoomsFixture.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

class RoomProviderTest : public test::RoomsFixture {
 protected:
  using RoomsFixture::RoomsFixture;
  std::vector<std::string> resets_;  // rooms the strong reset ran for (on the loop)

  // Replaces the strong reset with one that only appends the room id; the bool argument is
  // ignored.
  void installResetRecorder() {
    call([&] {
      rooms().setStrongReset([this](std::string roomId, bool) -> asio::awaitable<void> {
        resets_.push_back(std::move(roomId));
        co_return;
      });
    });
  }
  // Reads the list on the loop, where the holder's state lives.
  bool listed(const std::string& id) {
    return call([&] { return rooms().findRoom(id).has_value(); });
  }
};

TEST_F(RoomProviderTest, ALocalRoomIsCreatedWithItsOwnKeyAndDoesNotBecomeActive) {
  const Room room = makeRoom("notes", true);
  EXPECT_EQ(room.status, room_status::kFullyOffline);
  EXPECT_FALSE(room.isPublished);
  EXPECT_TRUE(isLowerUuidV4(room.id));
  EXPECT_TRUE(room.participantId && isLowerUuidV4(*room.participantId));
  EXPECT_TRUE(room.roomKeyRef.starts_with("master_secret_"));
  EXPECT_TRUE(call([&] { return store_->values.contains(room.roomKeyRef); })) << "its master secret is stored";
  // Exactly one key is recorded for the new room, and it is the one the room refers to.
  const auto keys = run(database().getRoomKeys(room.id));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].keyRef, room.roomKeyRef);
  call([&] {
    EXPECT_TRUE(rooms().findRoom(room.id));
    EXPECT_FALSE(rooms().activeRoom());
    EXPECT_FALSE(rooms().creating());
  });
}

TEST_F(RoomProviderTest, ARelayRoomWhoseRelayCannotBeReachedIsStillListedWithTheReason) {
  // No network choice is made here: the gate refuses the relay.
  const auto room = run(rooms().createRoom("relay", false));
  ASSERT_TRUE(room);
  // A relay room the gate refused is still returned, offline but published, and createError is
  // set.
  EXPECT_EQ(room->status, room_status::kOffline);
  EXPECT_TRUE(room->isPublished);
  call([&] {
    EXPECT_TRUE(rooms().createError());
    EXPECT_TRUE(rooms().findRoom(room->id)) << "the vault holds it, so the list shows it";
    EXPECT_FALSE(rooms().creating());
  });
}

TEST_F(RoomProviderTest, AReloadKeepsAJoinedRoomWaitingForItsKeysActiveAndDropsOneThatIsGone) {
  const Room kept = makeRoom("kept");
  Room waiting;
  waiting.id = newUuidV4();
  waiting.name = "joined";
  // The pending_ prefix marks keys not yet received, and this room is never saved to the vault.
  waiting.roomKeyRef = "pending_" + waiting.id;
  // A copy of kept with a fresh id and key is in the vault neither, so a reload must drop it.
  Room gone = kept;
  gone.id = newUuidV4();
  gone.roomKeyRef = "master_secret_" + newUuidV4();
  struct Case {
    const char* name;
    Room active;
    bool staysActive;
  };
  // Same id as kept but a stale name, so after the reload the active room must carry the vault's
  // name.
  Room renamed = kept;
  renamed.name = "stale record";
  const Case cases[] = {
      {"pending key, not in the vault", waiting, true},
      {"gone from the vault", gone, false},
      {"in the vault", renamed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    call([&] { rooms().setActiveRoom(c.active); });
    run(rooms().loadRooms());
    call([&] {
      ASSERT_EQ(rooms().activeRoom().has_value(), c.staysActive);
      if (c.staysActive && c.active.id == kept.id) EXPECT_EQ(rooms().activeRoom()->name, "kept") << "the fresh record";
      // Clears the active room so each case starts without one.
      rooms().setActiveRoom(std::nullopt);
    });
  }
}

TEST_F(RoomProviderTest, SelectingALocalRoomNeverAsksTheRelayAndLeavesTheComposerOpen) {
  const Room room = makeRoom("local");
  run(rooms().selectRoom(room.id));
  call([&] {
    ASSERT_TRUE(rooms().activeRoom());
    EXPECT_EQ(rooms().activeRoom()->id, room.id);
    EXPECT_FALSE(rooms().accessBlocked());
    EXPECT_FALSE(rooms().opening());
    EXPECT_NE(services_->sync().activeRoomId(), room.id) << "no relay channel was joined";
  });
  const auto stored = run(database().getRoom(room.id));
  ASSERT_TRUE(stored && stored->lastOpenedAt);
  // The clock stands still, so the stored last-opened time equals now exactly.
  EXPECT_EQ(*stored->lastOpenedAt, clock_.now());
}

TEST_F(RoomProviderTest, AnAccessCheckThatFailsKeepsTheComposerBlocked) {
  Room room = makeRoom("relay");
  room.status = std::string(room_status::kSynced);
  save(room);
  run(rooms().verifyAccess(room.id, room.relaySecret));  // the gate refuses the check
  EXPECT_TRUE(call([&] { return rooms().accessBlocked(); }));
  // A failed check blocks the composer but leaves the room listed.
  EXPECT_TRUE(listed(room.id));
}

TEST_F(RoomProviderTest, RemovingAPublishedRoomThatTheRelayDoesNotConfirmChangesNothing) {
  Room room = makeRoom("published");
  room.status = std::string(room_status::kSynced);
  room.isPublished = true;
  save(room);
  // Without the relay's confirmation removal returns false, and every piece stays: list entry,
  // vault record, secret, an empty deletion set and no kick mark.
  EXPECT_FALSE(run(rooms().removeRoom(room.id)));
  EXPECT_TRUE(listed(room.id));
  EXPECT_TRUE(run(database().getRoom(room.id)));
  EXPECT_TRUE(call([&] { return store_->values.contains(room.roomKeyRef); }));
  call([&] {
    EXPECT_TRUE(rooms().deletingRooms().empty());
    EXPECT_FALSE(engine().isKicking(room.id));
  });
}

TEST_F(RoomProviderTest, RemovingWithoutTheRelayDeletesTheRoomItsKeysAndItsActiveState) {
  struct Case {
    const char* name;
    bool published;
    bool skipRelay;
  };
  // skipRelay lets the published room be removed without asking the relay.
  const Case cases[] = {{"local room", false, false}, {"published room after a kick", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Room room = makeRoom(c.name);
    room.isPublished = c.published;
    save(room);
    // A second key is added and retired, so removal is seen to prune retired secrets as well as
    // the current one.
    const std::string retired = "master_secret_" + newUuidV4();
    call([&] { store_->values[retired] = "c2VjcmV0"; });
    run([](DatabaseService& db, std::string id, std::string ref) -> asio::awaitable<void> {
      co_await db.addRoomKey(id, ref);
      co_await db.retireRoomKey(id, ref);
    }(database(), room.id, retired));
    call([&] { rooms().setActiveRoom(room); });

    EXPECT_TRUE(run(rooms().removeRoom(room.id, c.skipRelay)));
    EXPECT_FALSE(listed(room.id));
    EXPECT_FALSE(run(database().getRoom(room.id)));
    call([&] {
      EXPECT_FALSE(rooms().activeRoom());
      EXPECT_FALSE(store_->values.contains(retired)) << "retired secrets are pruned";
      EXPECT_FALSE(store_->values.contains(room.roomKeyRef));
      EXPECT_TRUE(rooms().deletingRooms().empty());
    });
  }
  EXPECT_FALSE(run(rooms().removeRoom(newUuidV4()))) << "an unknown room";
}

TEST_F(RoomProviderTest, AnUnpairSignalResetsTheRoomUnlessThisDeviceIsAlreadyKickingIt) {
  installResetRecorder();
  const Room plain = makeRoom("plain");
  const Room kicking = makeRoom("kicking");
  // Marking the room as kicking must make its unpair signal be skipped.
  call([&] { rooms().markKicking(kicking.id, true); });
  publish(SyncEvent{SyncEventType::unpairedReceived, kicking.id, kicking.id, std::nullopt, std::nullopt});
  publish(SyncEvent{SyncEventType::unpairedReceived, plain.id, plain.id, std::nullopt, std::nullopt});
  ASSERT_TRUE(eventually([&] { return !resets_.empty(); }));
  std::this_thread::sleep_for(50ms);  // proving that the kicking room is not reset
  EXPECT_EQ(call([&] { return resets_; }), std::vector<std::string>{plain.id});
}

// A debounce long enough that a loaded machine cannot stretch 100 ms past it.
class RoomReloadDebounceTest : public RoomProviderTest {
 protected:
  // Only the reload debounce is lengthened; all other delays keep the fixture's short values.
  static Timings timings() {
    Timings t = shortTimings();
    t.roomReloadDebounce = 1s;
    return t;
  }
  RoomReloadDebounceTest() : RoomProviderTest(timings()) {}
};

TEST_F(RoomReloadDebounceTest, LocalUpdatesOfOtherRoomsReloadTheListOnceAfterTheBurst) {
  const Room active = makeRoom("active");
  const Room other = makeRoom("other");
  call([&] { rooms().setActiveRoom(active); });
  // The counter is made and destroyed on the loop, since its registration is held with the holder
  // there.
  auto counter = call([&] { return std::make_unique<NotifyCounter>(rooms()); });
  // Two updates of the other room come 100ms apart, inside one 1s window. The active room's update
  // is published last and must not add a notification of its own.
  publish(SyncEvent{SyncEventType::localUpdated, other.id, other.id, std::nullopt, std::nullopt});
  std::this_thread::sleep_for(100ms);
  publish(SyncEvent{SyncEventType::localUpdated, other.id, other.id, std::nullopt, std::nullopt});
  publish(SyncEvent{SyncEventType::localUpdated, active.id, active.id, std::nullopt, std::nullopt});
  ASSERT_TRUE(eventually([&] { return counter->count > 0; }));
  std::this_thread::sleep_for(1200ms);  // proving that no second reload follows
  EXPECT_EQ(call([&] { return counter->count; }), 1);
  call([&] { counter.reset(); });
}

TEST_F(RoomProviderTest, TheActiveRoomsColoursAndTheOrderAreStored) {
  const Room first = makeRoom("first");
  const Room second = makeRoom("second");
  call([&] { rooms().setActiveRoom(second); });
  // Each call changes one colour; nullopt leaves the other colour as stored.
  run(rooms().setActiveRoomColors(0xFF112233, std::nullopt));
  run(rooms().setActiveRoomColors(std::nullopt, 0xFF445566));
  const auto stored = run(database().getRoom(second.id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->senderColor, 0xFF112233) << "a missing colour keeps the current one";
  EXPECT_EQ(stored->receiverColor, 0xFF445566);
  EXPECT_EQ(call([&] { return rooms().findRoom(second.id)->senderColor; }), 0xFF112233);

  // Reordering takes the ids in their new order, and the holder's list follows it both ways.
  run(rooms().reorderRooms({second.id, first.id}));
  call([&] {
    ASSERT_EQ(rooms().rooms().size(), 2u);
    EXPECT_EQ(rooms().rooms()[0].id, second.id);
    EXPECT_EQ(rooms().rooms()[1].id, first.id);
  });
  run(rooms().reorderRooms({first.id, second.id}));
  EXPECT_EQ(call([&] { return rooms().rooms()[0].id; }), first.id);
}

}  // namespace
}  // namespace qm
