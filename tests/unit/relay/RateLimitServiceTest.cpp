/*
 * Tests RateLimitService. The static cooldownEnd turns a relay error text into a cooldown end
 * time. The service subscribes to a feed of relay errors and keeps one cooldown per room. It
 * sweeps on a timer, and each ended cooldown is published on expiryFeed with its room. Listeners
 * are notified when a cooldown changes.
 */
#include "relay/RateLimitService.h"

#include <gtest/gtest.h>

#include "support/LoopTest.h"
#include "util/Log.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// A fixed now, so every expected end is an exact offset from it.
const UtcTime kNow = *parseUtcTime("2026-03-01T12:00:00Z");

// With default timings, plain QM_RATE_LIMIT lasts 60 s, and a readable cooldown_until wins even
// with spaces, an offset and trailing fields. An unreadable cooldown_until falls back to 60 s, the
// bandwidth, signal and IP emergency errors last one hour, and other texts give no cooldown.
TEST(RateLimitRulesTest, CooldownEndsFromErrorTexts) {
  const Timings timings;
  const std::pair<const char*, std::optional<UtcTime>> cases[] = {
      {"QM_RATE_LIMIT", kNow + 60s},
      {"QM_RATE_LIMIT (cooldown_until=2026-03-01T12:05:00Z)", *parseUtcTime("2026-03-01T12:05:00Z")},
      {"ERROR: QM_RATE_LIMIT (cooldown_until= 2026-03-01T12:05:00.250+00:00 , room=x)",
       *parseUtcTime("2026-03-01T12:05:00.250Z")},
      {"QM_RATE_LIMIT (cooldown_until=soon)", kNow + 60s},
      {"QM_RATE_LIMIT cooldown_until=", kNow + 60s},
      {"QM_BANDWIDTH_LIMIT_EXCEEDED", kNow + 3600s},
      {"QM_SIGNAL_LIMIT_EXCEEDED", kNow + 3600s},
      {"QM_IP_EMERGENCY_LIMIT", kNow + 3600s},
      {"QM_ROOM_LIMIT_PAIRING", std::nullopt},
      {"Unauthorized", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(RateLimitService::cooldownEnd(text, kNow, timings), expected) << text;
  }
}

class RateLimitServiceTest : public test::LoopTest {
 protected:
  RateLimitServiceTest() {
    // A 5 ms sweep makes expiry visible quickly.
    timings_.cooldownSweep = 5ms;
    call([this] {
      errors_ = std::make_unique<Feed<RelayErrorItem>>(executor());
      service_ = std::make_unique<RateLimitService>(executor(), *errors_, clock_, timings_);
      expirySubscription_ = service_->expiryFeed().subscribe([this](const std::string& room) { expired_.push_back(room); });
    });
  }
  // The subscription goes first, then the service, then the feed it was built on.
  ~RateLimitServiceTest() override {
    call([this] {
      expirySubscription_.reset();
      service_.reset();
      errors_.reset();
    });
  }
  void publish(RelayErrorItem item) {
    call([&] { errors_->publish(item); });
    // The empty call queues behind the feed's delivery, so the error has been handled once publish
    // returns.
    call([] {});  // let the delivery run
  }

  Timings timings_;
  ManualClock clock_{kNow};
  std::unique_ptr<Feed<RelayErrorItem>> errors_;
  std::unique_ptr<RateLimitService> service_;
  Subscription expirySubscription_;
  std::vector<std::string> expired_;
};

TEST_F(RateLimitServiceTest, BandwidthErrorLocksOnlyItsRoomAndExpires) {
  LogCapture capture;
  publish({"room-a", "QM_BANDWIDTH_LIMIT_EXCEEDED", false});
  publish({"", "QM_RATE_LIMIT", false});
  publish({"room-c", "", false});
  call([&] {
    EXPECT_TRUE(service_->isCoolingDown("room-a"));
    // Right after the bandwidth error a full hour remains.
    EXPECT_EQ(service_->remainingSeconds("room-a"), 3600);
    EXPECT_FALSE(service_->isCoolingDown("room-b"));
    EXPECT_EQ(service_->remainingSeconds("room-b"), 0);
  });
  EXPECT_TRUE(capture.contains("RateLimitService: Global limit activated for room-a"));

  // Two seconds past the end of the hour.
  clock_.advance(3602s);
  // Ended but not yet swept: no longer cooling down and never negative.
  call([&] {
    EXPECT_FALSE(service_->isCoolingDown("room-a"));
    EXPECT_EQ(service_->remainingSeconds("room-a"), 0);
  });
  // The sweep publishes the expiry, so it is polled for.
  ASSERT_TRUE(eventually([&] { return !expired_.empty(); }));
  EXPECT_EQ(call([&] { return expired_; }), std::vector<std::string>{"room-a"});
  EXPECT_TRUE(capture.contains("RateLimitService: Cooldown expired for room-a"));
}

TEST_F(RateLimitServiceTest, ALaterErrorReplacesTheCooldownAndNotifies) {
  int notified = 0;
  ListenerRegistration registration;
  call([&] { registration = ListenerRegistration(*service_, [&] { ++notified; }); });
  publish({"room-a", "QM_BANDWIDTH_LIMIT_EXCEEDED", false});
  // The later error ends 30 seconds after now and replaces the one-hour cooldown.
  publish({"room-a", "QM_RATE_LIMIT (cooldown_until=2026-03-01T12:00:30Z)", false});
  call([&] {
    EXPECT_EQ(service_->remainingSeconds("room-a"), 30);
    // Each of the two errors notifies the listener at least once.
    EXPECT_GE(notified, 2);
    registration.reset();
  });
}

}  // namespace
}  // namespace qm
