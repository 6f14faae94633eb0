/*
 * Tests Lane, which runs submitted coroutines one at a time in the order they arrive. A lane given
 * a limit cancels a task that runs past it: the task's awaiter gets TimeoutError and the next task
 * starts. A task that throws passes its exception to its awaiter and frees the lane. depth()
 * tracks the tasks not yet finished.
 */
#include "util/Lane.h"

#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "support/LoopTest.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

asio::awaitable<void> sleepFor(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

class LaneTest : public test::LoopTest {};

TEST_F(LaneTest, RunsTasksOneAtATimeInArrivalOrder) {
  auto events = run([]() -> asio::awaitable<std::vector<std::string>> {
    Lane lane("test");
    std::vector<std::string> log;
    int running = 0;
    int maxRunning = 0;
    std::size_t finished = 0;
    auto ex = co_await asio::this_coro::executor;
    for (int i = 0; i < 5; ++i) {
      // Each task captures i by value and the counters by reference. The outer coroutine polls
      // until all five finish, so the references stay valid.
      asio::co_spawn(ex, lane.run([&, i]() -> asio::awaitable<void> {
        maxRunning = std::max(maxRunning, ++running);
        log.push_back("start " + std::to_string(i));
        // The sleeps run 25, 20, 15, 10 and 5ms. If tasks overlapped, task 4 would end first, so
        // the expected log holds only under serial order.
        co_await sleepFor(std::chrono::milliseconds(5 * (5 - i)));  // earlier tasks take longer
        log.push_back("end " + std::to_string(i));
        --running;
        ++finished;
      }), asio::detached);
    }
    // All five count before any has finished, and depth drops to 0 once they all have.
    EXPECT_EQ(lane.depth(), 5u);
    while (finished < 5) co_await sleepFor(2ms);
    EXPECT_EQ(maxRunning, 1);
    EXPECT_EQ(lane.depth(), 0u);
    co_return log;
  }());
  const std::vector<std::string> expected = {"start 0", "end 0", "start 1", "end 1", "start 2",
                                             "end 2",   "start 3", "end 3", "start 4", "end 4"};
  EXPECT_EQ(events, expected);
}

TEST_F(LaneTest, AbandonsATaskPastItsLimitAndStartsTheNext) {
  run([]() -> asio::awaitable<void> {
    Lane lane("limited", 30ms);
    auto ex = co_await asio::this_coro::executor;
    bool slowCancelled = false;
    bool slowTimedOut = false;
    std::optional<std::chrono::steady_clock::time_point> secondStarted;
    const auto begin = std::chrono::steady_clock::now();

    asio::co_spawn(ex, lane.run([&]() -> asio::awaitable<void> {
      try {
        // The 10s sleep outlasts the 30ms limit. Its cancellation surfaces as a system_error,
        // which is recorded and rethrown.
        co_await sleepFor(10s);
      } catch (const boost::system::system_error&) {
        slowCancelled = true;
        throw;
      }
    }), [&](std::exception_ptr e) {
      try {
        if (e) std::rethrow_exception(e);
      } catch (const TimeoutError&) {
        slowTimedOut = true;
      } catch (...) {
      }
    });
    const int second = co_await lane.run([&]() -> asio::awaitable<int> {
      secondStarted = std::chrono::steady_clock::now();
      co_return 42;
    });
    EXPECT_EQ(second, 42);
    EXPECT_TRUE(slowTimedOut);
    EXPECT_TRUE(slowCancelled);
    // The second task waited out the limit and did not wait for the full 10s sleep.
    EXPECT_GE(*secondStarted - begin, 30ms);
    EXPECT_LT(*secondStarted - begin, 2s);
  }());
}

TEST_F(LaneTest, AFailingTaskReleasesTheLane) {
  run([]() -> asio::awaitable<void> {
    Lane lane("failing");
    bool threw = false;
    try {
      co_await lane.run([]() -> asio::awaitable<void> {
        throw std::runtime_error("boom");
        // The unreachable co_return makes the lambda a coroutine.
        co_return;
      });
    } catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_TRUE(threw);
    // The lane still accepts and runs work after a task threw.
    EXPECT_EQ(co_await lane.run([]() -> asio::awaitable<int> { co_return 7; }), 7);
    EXPECT_EQ(lane.depth(), 0u);
  }());
}

}  // namespace
}  // namespace qm
