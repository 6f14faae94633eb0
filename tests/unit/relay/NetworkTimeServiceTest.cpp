/*
 * Tests NetworkTimeService over a manual clock. sync calls the given coroutine with the request
 * parameters, reads the server time it returns and keeps the difference from the local clock as
 * the offset. now() adds that offset to the clock. A reply that is not a time, an exception or a
 * reply slower than serverTimeLimit is logged and leaves the offset as it was.
 */
#include "relay/NetworkTimeService.h"

#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/LoopTest.h"
#include "util/Log.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

class NetworkTimeServiceTest : public test::LoopTest {
 protected:
  // A fixed manual clock makes the offsets exact.
  ManualClock clock_{*parseUtcTime("2026-03-01T12:00:00Z")};
};

TEST_F(NetworkTimeServiceTest, FollowsARelayClockAhead) {
  NetworkTimeService service(clock_, Timings{});
  nlohmann::json sent;
  // The reply is 90 seconds after the manual clock, so the offset becomes 90 s.
  run(service.sync("quota-1", [&](nlohmann::json params) -> asio::awaitable<nlohmann::json> {
    sent = params;
    co_return "2026-03-01T12:01:30.000000+00:00";
  }));
  // A quota id is sent as the single parameter p_quota_id.
  EXPECT_EQ(sent, (nlohmann::json{{"p_quota_id", "quota-1"}}));
  EXPECT_EQ(service.offset(), 90s);
  EXPECT_EQ(service.now(), clock_.now() + 90s);
  EXPECT_EQ(formatOffset(service.offset()), "0:01:30.000000");
  // 3723000123 µs is 1 h, 2 min, 3 s and 123 µs, printed with a leading minus, hours unpadded and
  // six fractional digits.
  EXPECT_EQ(formatOffset(-std::chrono::microseconds(3723000123)), "-1:02:03.000123");
}

TEST_F(NetworkTimeServiceTest, FailuresKeepTheOffset) {
  Timings timings;
  timings.serverTimeLimit = 20ms;
  NetworkTimeService service(clock_, timings);
  // The server time one minute before the clock sets the offset to -60 s, which the three failing
  // syncs must keep.
  ASSERT_TRUE(service.applyServerTime("2026-03-01T11:59:00Z"));
  LogCapture capture;
  nlohmann::json sent = "unset";
  run(service.sync(std::nullopt, [&](nlohmann::json params) -> asio::awaitable<nlohmann::json> {
    sent = params;
    co_return 42;
  }));
  // With no quota id the parameters are an empty object.
  EXPECT_EQ(sent, nlohmann::json::object()) << "no parameters without a quota id";
  run(service.sync("q", [](nlohmann::json) -> asio::awaitable<nlohmann::json> {
    throw std::runtime_error("offline");
    co_return nullptr;
  }));
  run(service.sync("q", [](nlohmann::json) -> asio::awaitable<nlohmann::json> {
    // The ten-second wait is far beyond the 20 ms limit, so this sync fails on the time limit.
    asio::steady_timer never(co_await asio::this_coro::executor, 10s);
    co_await never.async_wait(asio::use_awaitable);
    co_return "2030-01-01T00:00:00Z";
  }));
  EXPECT_EQ(service.offset(), -60s);
  // Each of the three failures logs exactly one error line.
  EXPECT_EQ(capture.count("NetworkTimeService Error: "), 3u);
  EXPECT_TRUE(capture.contains("NetworkTimeService Error: offline"));
}

}  // namespace
}  // namespace qm
