/*
 * Tests TaskGroup, which starts named coroutines and tracks how many are running. A task that
 * throws is logged as "<name> failed: <message>". cancelAll ends every running task without
 * logging a failure, and drain waits for them to finish within its limit. Nothing spawned after
 * cancelAll starts.
 */
#include "util/TaskGroup.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "support/LoopTest.h"
#include "util/Log.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

class TaskGroupTest : public test::LoopTest {};

// Count's destructor bumps `ended` when the coroutine frame is destroyed. Since the wait is an
// hour, only cancellation can make that happen in the test.
asio::awaitable<void> waitLong(int& ended) {
  struct Count {
    int& n;
    ~Count() { ++n; }
  } count{ended};
  asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> failNow() {
  throw std::runtime_error("broken");
  // The unreachable co_return makes this a coroutine.
  co_return;
}

TEST_F(TaskGroupTest, CancellingEndsEveryTaskAndDrainWaitsForThem) {
  LogCapture log;
  int ended = 0;
  auto group = call([&] { return std::make_unique<TaskGroup>(executor()); });
  call([&] {
    group->spawn(waitLong(ended), "first");
    group->spawn(waitLong(ended), "second");
    group->spawn(failNow(), "third");
  });
  // The failed third task no longer counts as running.
  ASSERT_TRUE(eventually([&] { return group->running() == 2; }));
  EXPECT_TRUE(log.contains("third failed: broken"));

  const auto start = std::chrono::steady_clock::now();
  call([&] { group->cancelAll(); });
  run(group->drain(10s));
  // drain returns long before its 10s limit because both waits were cancelled.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(call([&] { return ended; }), 2);
  EXPECT_FALSE(log.contains("first failed")) << "a cancelled task is no failure";

  call([&] { group->spawn(waitLong(ended), "after"); });
  // A task spawned after cancelAll is not counted as running.
  EXPECT_EQ(call([&] { return group->running(); }), 0u) << "nothing starts after cancelAll";
  call([&] { group.reset(); });
}

}  // namespace
}  // namespace qm
