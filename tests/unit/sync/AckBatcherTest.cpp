/*
 * Tests AckBatcher, which collects entry state updates and writes them to the vault on an explicit
 * flush or after a delay. The fixture stores room-a with one entry, e1, in the sending state.
 * latest() reads back the room's newest entry. spawner hands each flush coroutine the batcher
 * starts to a TaskGroup named "flush". An entry stays accepted while its update is queued and
 * stops being accepted once the vault holds the new state.
 */
#include "sync/AckBatcher.h"

#include <gtest/gtest.h>

#include "VaultTestSupport.h"
#include "util/TaskGroup.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

class AckBatcherTest : public test::VaultTest {
 protected:
  AckBatcherTest() {
    run(db().saveRoom(test::makeRoom("room-a")));
    Entry sending = test::makeEntry("e1", "room-a", "2026-01-31T09:00:00.000000Z");
    sending.syncState = sync_state::kSending;
    run(db().insertEntry(sending));
  }
  std::optional<Entry> latest() {
    const auto entries = run(db().getLatestEntries("room-a"));
    if (entries.empty()) return std::nullopt;
    return entries[0];
  }

  AckBatcher::Spawn spawner() {
    return [this](boost::asio::awaitable<void> op) { tasks_.spawn(std::move(op), "flush"); };
  }

  TaskGroup tasks_{executor()};
};

TEST_F(AckBatcherTest, AnAcceptedEntryStaysAcceptedUntilItsStateIsInTheVault) {
  // A one-hour delay keeps the timer from firing, so only the explicit flushes write. The timer is
  // cancelled at the end of the test.
  AckBatcher acks(executor(), db(), spawner(), 1h);
  call([&] { acks.add(EntryStateUpdate{"e1", sync_state::kOnRelay, 7}); });
  EXPECT_TRUE(call([&] { return acks.isAccepted("e1"); }));

  // A write that fails keeps the update, and the entry accepted, for the next flush.
  db().setPurgeInProgress(true);
  run(acks.flush());
  db().setPurgeInProgress(false);
  EXPECT_TRUE(call([&] { return acks.isAccepted("e1"); }));
  EXPECT_EQ(call([&] { return acks.queued(); }), 1u);
  // The failed flush left the vault untouched.
  EXPECT_EQ(latest()->syncState, sync_state::kSending);

  // The retry writes the kept update: state kOnRelay and server sequence 7.
  run(acks.flush());
  EXPECT_FALSE(call([&] { return acks.isAccepted("e1"); }));
  EXPECT_EQ(latest()->syncState, sync_state::kOnRelay);
  EXPECT_EQ(latest()->serverSeq, 7);
  call([&] { acks.cancelTimer(); });
}

TEST_F(AckBatcherTest, UpdatesWithinTheDelayAreWrittenTogetherAfterTheLast) {
  // Both updates arrive within 200ms of each other. After the delay the vault holds the later
  // one's server sequence, 9, and the queue is empty.
  AckBatcher acks(executor(), db(), spawner(), 200ms);
  call([&] {
    acks.add(EntryStateUpdate{"e1", sync_state::kOnRelay, std::nullopt});
    acks.add(EntryStateUpdate{"e1", sync_state::kOnRelay, 9});
  });
  EXPECT_EQ(latest()->syncState, sync_state::kSending) << "nothing written before the delay";
  // eventually polls until the timer-driven flush has written and released e1.
  ASSERT_TRUE(eventually([&] { return !acks.isAccepted("e1"); }));
  EXPECT_EQ(latest()->serverSeq, 9);
  EXPECT_EQ(call([&] { return acks.queued(); }), 0u);
}

}  // namespace
}  // namespace qm
