/*
 * Checks three relay helpers in isolation: the reconnect delay curve, a bounded set of seen ids
 * that forgets its oldest entry, and the connection state machine. The state machine is built,
 * subscribed, read and torn down inside call(), so it lives only on the test loop's executor. Each
 * state it publishes is recorded there as its name, and published() copies that list back out.
 */
#include "relay/ConnectionStateMachine.h"

#include <gtest/gtest.h>

#include "relay/ReconnectBackoff.h"
#include "relay/SeenIds.h"
#include "support/LoopTest.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

TEST(ReconnectBackoffTest, DoublesFromTwoUnitsUpToTheCap) {
  std::vector<long long> waits;
  // Attempts 0 through 8 with base 1s and cap 30s. Attempts 0 and 1 both give 2s, and each later
  // attempt doubles. Attempt 5 would be 32s, so it and every later attempt return the 30s cap.
  for (int attempts = 0; attempts < 9; ++attempts) waits.push_back(reconnectDelay(attempts, 1s, 30s).count());
  EXPECT_EQ(waits, (std::vector<long long>{2000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000}));
  // A very large attempt count still yields exactly the cap.
  EXPECT_EQ(reconnectDelay(1000, 1s, 30s), 30s);
  // With base 10ms, attempt 2 gives 40ms: four times the base, matching 4000ms for a 1s base
  // above.
  EXPECT_EQ(reconnectDelay(2, 10ms, 300ms), 40ms);
}

TEST(SeenIdsTest, ForgetsTheOldestBeyondItsCapacity) {
  SeenIds seen(3);
  EXPECT_TRUE(seen.insert("a"));
  EXPECT_FALSE(seen.insert("a"));
  EXPECT_TRUE(seen.insert("b"));
  EXPECT_TRUE(seen.insert("c"));
  EXPECT_TRUE(seen.insert("d"));  // forgets "a"
  EXPECT_EQ(seen.size(), 3u);
  // "b" was not the oldest when "d" arrived, so it is still held and counts as a duplicate.
  EXPECT_FALSE(seen.insert("b"));
  // "a" was forgotten, so it is accepted as new again.
  EXPECT_TRUE(seen.insert("a"));
}

class ConnectionStateMachineTest : public test::LoopTest {
 protected:
  ConnectionStateMachineTest() {
    call([this] {
      // 30ms is the settle delay that the test below waits past.
      machine_ = std::make_unique<ConnectionStateMachine>(executor(), 30ms);
      subscription_ = machine_->changes().subscribe(
          [this](SyncConnectionState s) { published_.push_back(std::string(toString(s))); });
    });
  }
  ~ConnectionStateMachineTest() override {
    call([this] {
      subscription_.reset();
      machine_.reset();
    });
  }
  std::vector<std::string> published() {
    // The empty call first lets work already queued on the loop run, such as a pending
    // publication, so the copy below sees it.
    call([] {});
    return call([this] { return published_; });
  }

  std::unique_ptr<ConnectionStateMachine> machine_;
  Subscription subscription_;
  std::vector<std::string> published_;
};

TEST_F(ConnectionStateMachineTest, ErrorsSettleBeforeTheyShowAndRecoveryCancelsThem) {
  // Each step runs in one turn of the loop, so no settle delay can end in the middle of it.
  call([this] {
    machine_->request(SyncConnectionState::connecting);
    machine_->request(SyncConnectionState::connected);
    machine_->request(SyncConnectionState::error);
    // A requested error is held back, and the visible state stays connected until the settle delay
    // ends.
    EXPECT_EQ(machine_->state(), SyncConnectionState::connected);
    machine_->request(SyncConnectionState::connected);  // equal to the current state: the error stays armed
  });
  // Only after the delay does error become the state, and it is published once, after connected.
  ASSERT_TRUE(eventually([this] { return machine_->state() == SyncConnectionState::error; }));
  EXPECT_EQ(published(), (std::vector<std::string>{"connecting", "connected", "error"}));

  call([this] {
    machine_->request(SyncConnectionState::disconnected);
    machine_->request(SyncConnectionState::connecting);  // cancels the pending disconnect
  });
  waitPast(30ms);  // the settle delay of the cancelled disconnect
  // No disconnected was ever published: the later connecting request cancelled it within the same
  // turn.
  EXPECT_EQ(published(), (std::vector<std::string>{"connecting", "connected", "error", "connecting"}));
  EXPECT_EQ(call([this] { return machine_->state(); }), SyncConnectionState::connecting);
}

}  // namespace
}  // namespace qm
