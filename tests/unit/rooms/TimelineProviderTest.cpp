/*
 * Tests the timeline holder on the rooms fixture. It covers sends under the standing clock, the
 * cap on unsent messages in relay rooms, merging of received entries, ack patches, coalesced
 * notifications, a stale reload, and display texts for sealed entries. show() opens a room and
 * awaits its listing, send() runs one send to its end, and settle() waits until sent entries reach
 * the vault. Engine events arrive through publish(), so their effects are polled with eventually()
 * or, where nothing must happen, checked after a fixed sleep.
 */
#include "rooms/TimelineProvider.h"

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "RoomsFixture.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
using namespace std::chrono_literals;

class TimelineProviderTest : public test::RoomsFixture {
 protected:
  using RoomsFixture::RoomsFixture;
  // Opens the room first and then awaits showRoom, so the current room is set before its entries
  // are loaded.
  void show(const Room& room) {
    run([](TimelineProvider& timeline, std::string id) -> asio::awaitable<void> {
      timeline.openRoom(id);
      co_await timeline.showRoom(id);
    }(timeline(), room.id));
  }
  std::optional<Entry> send(const Room& room, std::string text) { return run(timeline().send(room, std::move(text))); }
  // Waits until no sent entry is waiting for the vault any more.
  void settle() {
    // Also waits for loading to end, so a later step does not race a reload.
    ASSERT_TRUE(eventually([&] { return timeline().pendingEntries().empty() && !timeline().loading(); }));
  }
  // Ids in the order the holder lists them, which the tests expect newest first.
  std::vector<std::string> listedIds() {
    return call([&] {
      std::vector<std::string> ids;
      for (const Entry& entry : timeline().entries()) ids.push_back(entry.id);
      return ids;
    });
  }
};

TEST_F(TimelineProviderTest, TwoSendsInTheSameMillisecondAreOneMillisecondApartNewestFirst) {
  for (const bool localOnly : {true, false}) {
    SCOPED_TRACE(localOnly ? "local room" : "relay room");
    // Every room is created local. The relay case turns it into an offline relay room by changing
    // only the stored status.
    Room room = makeRoom("r", true);
    if (!localOnly) {
      room.status = std::string(room_status::kOffline);
      save(room);
    }
    show(room);
    // The clock stands still: both sends read the same time.
    const auto first = send(room, "one");
    const auto second = send(room, "two");
    ASSERT_TRUE(first && second);
    // Both sends read one instant, so the second is stamped 1ms later to keep the order strict.
    EXPECT_EQ(second->createdAt - first->createdAt, 1ms);
    EXPECT_EQ(listedIds(), (std::vector<std::string>{second->id, first->id}));
    settle();
    EXPECT_EQ(listedIds(), (std::vector<std::string>{second->id, first->id})) << "the vault keeps the order";
  }
}

TEST_F(TimelineProviderTest, ARelayRoomRefusesMessagesBeyondTwentyFiveUnsentButALocalRoomDoesNot) {
  struct Case {
    const char* name;
    std::string_view status;
    int waiting;  // unsent entries already in the room
    bool refused;
  };
  const Case cases[] = {
      {"relay room, 24 waiting", room_status::kOffline, 24, false},
      {"relay room, 25 waiting", room_status::kSynced, 25, true},
      {"local room, 30 waiting", room_status::kFullyOffline, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Room room = makeRoom(c.name, true);
    room.status = std::string(c.status);
    save(room);
    // Unsent entries of this device, stored straight in the vault with no send.
    for (int i = 0; i < c.waiting; ++i) storeEntry(room, sync_state::kNew, "old", deviceId());
    // A failed entry is not waiting: it never counts.
    storeEntry(room, sync_state::kFailed, "failed", deviceId());
    show(room);
    // The lock is set on show, before any send. In a relay room, 25 waiting locks and 24 does not;
    // a local room stays open even with 30.
    EXPECT_EQ(call([&] { return timeline().offlineLocked(); }), c.refused);
    try {
      send(room, "new");
      EXPECT_FALSE(c.refused) << "the message was accepted";
    } catch (const OfflineLimitReached& e) {
      EXPECT_TRUE(c.refused);
      EXPECT_STREQ(e.what(), "Offline message limit reached.");
    }
    // Lets an accepted send reach the vault before the next case starts.
    settle();
  }
}

TEST_F(TimelineProviderTest, ReceivedEntriesAreMergedWhenTheirRoomIdMatchesUpToCaseAndUnderscores) {
  const Room room = makeRoom("open");
  show(room);
  // Two variants of the room id: dashes swapped for underscores, and every letter made upper case.
  std::string underscored = room.id;
  std::replace(underscored.begin(), underscored.end(), '-', '_');
  std::string upper = room.id;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  struct Case {
    std::string roomId;
    bool merged;
  };
  const Case cases[] = {{room.id, true}, {underscored, true}, {upper, true}, {newUuidV4(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roomId);
    Entry entry;
    entry.id = newUuidV4();
    // The entry always names the open room; only the event's room id varies.
    entry.roomId = room.id;
    entry.createdAt = clock_.now();
    entry.deviceId = "peer";
    entry.decryptedContent = "hi";
    publish(SyncEvent{SyncEventType::entryReceived, entry.id, c.roomId, std::nullopt, entry});
    if (c.merged) {
      EXPECT_TRUE(eventually([&] {
        const auto& listed = timeline().entries();
        return std::any_of(listed.begin(), listed.end(), [&](const Entry& e) { return e.id == entry.id; });
      }));
    } else {
      std::this_thread::sleep_for(50ms);  // proving that nothing is merged
      const auto ids = listedIds();
      EXPECT_EQ(std::find(ids.begin(), ids.end(), entry.id), ids.end());
    }
  }
}

TEST_F(TimelineProviderTest, AListedEntryIsOnlyReplacedByOneThatBringsTheMissingText) {
  const Room room = makeRoom("open");
  const Entry withText = storeEntry(room, sync_state::kOnRelay, "kept");
  const Entry withoutText = storeEntry(room, sync_state::kOnRelay, std::nullopt);
  show(room);
  Entry replacement = withText;
  replacement.decryptedContent = "overwritten";
  Entry decrypted = withoutText;
  decrypted.decryptedContent = "now readable";
  // Both events carry new text, but only the entry that had no text may take it.
  publish(SyncEvent{SyncEventType::entryReceived, withText.id, room.id, std::nullopt, replacement});
  publish(SyncEvent{SyncEventType::entryReceived, withoutText.id, room.id, std::nullopt, decrypted});
  const auto textOf = [&](const std::string& id) {
    for (const Entry& e : timeline().entries()) {
      if (e.id == id) return e.decryptedContent;
    }
    return std::optional<std::string>();
  };
  ASSERT_TRUE(eventually([&] { return textOf(withoutText.id) == "now readable"; }));
  EXPECT_EQ(call([&] { return textOf(withText.id); }), "kept");
}

TEST_F(TimelineProviderTest, AckEventsPatchTheNamedEntriesOnly) {
  const Room room = makeRoom("open");
  const Entry a = storeEntry(room, sync_state::kSending, "a", deviceId());
  const Entry b = storeEntry(room, sync_state::kSending, "b", deviceId());
  const Entry c = storeEntry(room, sync_state::kSending, "c", deviceId());
  show(room);
  // Gives syncState, isSynced, ackState and serverSeq of a listed entry, or -1 markers when it is
  // not listed.
  const auto stateOf = [&](const std::string& id) {
    for (const Entry& e : timeline().entries()) {
      if (e.id == id) return std::tuple(e.syncState, e.isSynced, e.ackState, e.serverSeq);
    }
    return std::tuple(std::int64_t{-1}, false, std::int64_t{-1}, std::optional<std::int64_t>());
  };

  // "batch" without ids names nothing.
  publish(SyncEvent{SyncEventType::entryAcked, "batch", room.id, json{{"syncState", 2}}, std::nullopt});
  // The ids list wins over the subject.
  publish(SyncEvent{SyncEventType::entryAcked, c.id, room.id, json{{"syncState", 2}, {"ids", {a.id, b.id}}}, std::nullopt});
  // One entry by its subject: the relay's sequence and the peer's acknowledgement.
  publish(SyncEvent{SyncEventType::entryAcked, a.id, room.id, json{{"ackState", 1}, {"serverSeq", 7}}, std::nullopt});
  // Waits on the effect of the last event, which was published after the other two.
  ASSERT_TRUE(eventually([&] { return std::get<2>(stateOf(a.id)) == 1; }));
  call([&] {
    // a gets state 2 from the ids list and then ackState 1 and sequence 7 from its own event. b
    // gets only the list's change. c, the list event's subject, keeps the state it was stored
    // with.
    EXPECT_EQ(stateOf(a.id), std::tuple(std::int64_t{2}, true, std::int64_t{1}, std::optional<std::int64_t>(7)));
    EXPECT_EQ(stateOf(b.id), std::tuple(std::int64_t{2}, true, std::int64_t{0}, std::optional<std::int64_t>()));
    EXPECT_EQ(stateOf(c.id), std::tuple(std::int64_t{1}, false, std::int64_t{0}, std::optional<std::int64_t>()));
  });

  // The engine stores the relay's acceptance with its next ack flush: a reload that reads the
  // vault before then keeps what the events said instead of showing the entries as sending.
  run(timeline().showRoom(room.id));
  call([&] {
    EXPECT_EQ(stateOf(a.id), std::tuple(std::int64_t{2}, true, std::int64_t{1}, std::optional<std::int64_t>(7)));
    EXPECT_EQ(stateOf(b.id), std::tuple(std::int64_t{2}, true, std::int64_t{0}, std::optional<std::int64_t>()));
    EXPECT_EQ(stateOf(c.id), std::tuple(std::int64_t{1}, false, std::int64_t{0}, std::optional<std::int64_t>()));
  });
}

// A coalescing window long enough that a loaded machine cannot split one burst.
class TimelineCoalescingTest : public TimelineProviderTest {
 protected:
  // Only the notification window is lengthened, to 200ms.
  static Timings timings() {
    Timings t = shortTimings();
    t.notifyCoalesce = 200ms;
    return t;
  }
  TimelineCoalescingTest() : TimelineProviderTest(timings()) {}
};

TEST_F(TimelineCoalescingTest, ABurstOfEngineEventsNotifiesOnceAndAKickEmptiesTheOpenRoom) {
  const Room room = makeRoom("open");
  show(room);
  auto counter = call([&] { return std::make_unique<NotifyCounter>(timeline()); });
  call([&] {
    // Twenty entries are published in one loop turn, stamped 1ms apart.
    for (int i = 0; i < 20; ++i) {
      Entry entry;
      entry.id = newUuidV4();
      entry.roomId = room.id;
      entry.createdAt = clock_.now() + std::chrono::milliseconds(i);
      entry.decryptedContent = "burst";
      engine().events().publish(SyncEvent{SyncEventType::entryReceived, entry.id, room.id, std::nullopt, entry});
    }
  });
  ASSERT_TRUE(eventually([&] { return timeline().entries().size() == 20 && counter->count > 0; }));
  std::this_thread::sleep_for(400ms);  // proving that no further notification follows
  EXPECT_EQ(call([&] { return counter->count; }), 1);

  // A kick of the open room clears the current room and its entries.
  publish(SyncEvent{SyncEventType::kicked, room.id, room.id, std::nullopt, std::nullopt});
  ASSERT_TRUE(eventually([&] { return !timeline().currentRoomId(); }));
  EXPECT_TRUE(call([&] { return timeline().entries().empty(); }));
  call([&] { counter.reset(); });
}

TEST_F(TimelineProviderTest, AReloadThatEndsAfterAnotherRoomWasOpenedLeavesTheNewRoomAlone) {
  const Room first = makeRoom("first");
  const Room second = makeRoom("second");
  storeEntry(first, sync_state::kOnRelay);
  run([](TimelineProvider& timeline, std::string firstId, std::string secondId) -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    timeline.openRoom(firstId);
    bool done = false;
    // The reload runs as its own coroutine, so this one can switch rooms while it waits.
    asio::co_spawn(executor, timeline.reload(firstId), [&done](std::exception_ptr) { done = true; });
    // Let the reload start and wait for the vault, then switch rooms before it answers.
    co_await asio::post(executor, asio::use_awaitable);
    timeline.openRoom(secondId);
    while (!done) co_await asio::post(executor, asio::use_awaitable);
  }(timeline(), first.id, second.id));
  call([&] {
    // The late reload of the first room must not fill the second room's list or mark it loaded.
    EXPECT_EQ(timeline().currentRoomId(), second.id);
    EXPECT_TRUE(timeline().entries().empty());
    EXPECT_FALSE(timeline().loaded());
  });
}

TEST_F(TimelineProviderTest, DisplayTextsWaitForKeysAndMarkWhatNoKeyOpens) {
  const Room room = makeRoom("keys");
  Room pending = room;
  // A pending_ key reference stands for keys not yet received.
  pending.roomKeyRef = "pending_" + room.id;
  const Entry sealed = [&] {
    Entry e;
    e.id = newUuidV4();
    e.roomId = room.id;
    e.ciphertext = "bm90IGEgY2lwaGVydGV4dA==";
    e.nonce = "AAAAAAAAAAAAAAAA";
    e.roomKeyRef = room.roomKeyRef;
    return e;
  }();
  struct Case {
    const char* name;
    std::optional<Room> room;
    std::string shown;
  };
  const Case cases[] = {
      {"no room", std::nullopt, "..."},
      {"key bundle still pending", pending, "..."},
      {"no key of the room opens it", room, "[Encrypted]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(timeline().displayText(sealed, c.room)), c.shown);
  }
  // A marker does not stop later attempts, and a decrypted text is shown as it is.
  EXPECT_EQ(call([&] { return timeline().cachedText(sealed.id); }), "[Encrypted]");
  EXPECT_EQ(run(timeline().displayText(sealed, room)), "[Encrypted]");
  Entry readable = sealed;
  readable.decryptedContent = "plain";
  EXPECT_EQ(run(timeline().displayText(readable, room)), "plain");
}

TEST_F(TimelineProviderTest, AMessageOfALocalRoomIsStoredCompleteAndItsTextSealed) {
  const Room room = makeRoom("local");
  show(room);
  const auto sent = send(room, "kept here");
  ASSERT_TRUE(sent);
  settle();
  const std::vector<Entry> stored = run(database().getLatestEntries(room.id));
  ASSERT_EQ(stored.size(), 1u);
  // A local room's message is stored as already on the relay and synced.
  EXPECT_EQ(stored[0].syncState, sync_state::kOnRelay);
  EXPECT_TRUE(stored[0].isSynced);
  EXPECT_FALSE(stored[0].ciphertext.empty());
  // Opening the stored ciphertext with the room's key gives the sent text back, so the vault holds
  // it only sealed.
  const std::string opened = run(services_->crypto().decryptMessage(stored[0].ciphertext, stored[0].nonce, room.roomKeyRef));
  EXPECT_EQ(opened, "kept here");
}

}  // namespace
}  // namespace qm
