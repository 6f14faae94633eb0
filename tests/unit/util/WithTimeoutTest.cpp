#include "util/WithTimeout.h"

#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "support/LoopTest.h"
#include "util/SerialThread.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

asio::awaitable<int> valueAfter(std::chrono::milliseconds d, int value) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
  co_return value;
}

class WithTimeoutTest : public test::LoopTest {};

TEST_F(WithTimeoutTest, PassesResultsAndErrorsThrough) {
  EXPECT_EQ(run(withTimeout(valueAfter(1ms, 5), 1s)), 5);
  EXPECT_THROW(run(withTimeout([]() -> asio::awaitable<int> {
                 throw std::logic_error("inner");
                 co_return 0;
               }(), 1s)),
               std::logic_error);
}

TEST_F(WithTimeoutTest, ThrowsAtTheLimit) {
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_THROW(run(withTimeout(valueAfter(10s, 5), 20ms)), TimeoutError);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
}

TEST_F(WithTimeoutTest, DoesNotWaitForWorkThatIgnoresCancellation) {
  // Work on another thread cannot be interrupted; the caller must still be released on time.
  // Declared before the thread, so it outlives the work that reads it until the thread joins.
  std::atomic<bool> release{false};
  SerialThread thread("slow");
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_THROW(run(withTimeout(thread.run([&] {
                                 while (!release) std::this_thread::sleep_for(1ms);
                                 return 1;
                               }),
                               20ms)),
               TimeoutError);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  release = true;
}

}  // namespace
}  // namespace qm
