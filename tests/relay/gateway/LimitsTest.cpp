// The gateway's abuse-limit bookkeeping: fixed windows per client address, sockets per identity.
#include "server/gateway/AddressLimiter.h"

#include <gtest/gtest.h>

#include "server/gateway/IdentitySockets.h"

namespace qm::gateway {
namespace {

using std::chrono::seconds;

TEST(AddressLimiter, CountsEachAddressInFixedWindows) {
  const auto t0 = AddressLimiter::Clock::time_point{} + std::chrono::hours(1);
  struct Step {
    const char* address;
    int at;  // seconds after t0
    bool admitted;
  };
  // Two per 10 s: the third call in a window is refused and not counted, so the window still
  // ends 10 s after its first call.
  const std::vector<Step> steps = {
      {"a", 0, true}, {"a", 1, true}, {"a", 2, false}, {"b", 2, true}, {"a", 9, false},
      {"a", 10, true}, {"a", 11, true}, {"a", 19, false}, {"b", 11, true}, {"b", 11, false}, {"b", 12, true},
  };
  AddressLimiter limiter(2, seconds(10));
  for (const auto& s : steps) {
    EXPECT_EQ(limiter.admit(s.address, t0 + seconds(s.at)), s.admitted) << s.address << " at " << s.at;
  }
}

TEST(AddressLimiter, ForgetsEndedWindowsSoMemoryStaysBounded) {
  const auto t0 = AddressLimiter::Clock::time_point{} + std::chrono::hours(1);
  AddressLimiter limiter(1, seconds(10));
  for (int i = 0; i < 5000; ++i) limiter.admit("old-" + std::to_string(i), t0);
  for (int i = 0; i < 5000; ++i) limiter.admit("new-" + std::to_string(i), t0 + seconds(20));
  EXPECT_LE(limiter.trackedKeys(), 5000u + 1024u);
  EXPECT_FALSE(limiter.admit("new-1", t0 + seconds(21)));  // live windows are kept
}

TEST(IdentitySockets, AnIdentityHoldsAtMostTheLimit) {
  IdentitySockets table(2);
  int s1 = 0, s2 = 0, s3 = 0;
  EXPECT_TRUE(table.hold("user a", &s1));
  EXPECT_TRUE(table.hold("user a", &s1));  // holding again costs nothing
  EXPECT_TRUE(table.hold("user a", &s2));
  EXPECT_FALSE(table.hold("user a", &s3));
  EXPECT_TRUE(table.hold("user b", &s3));
  table.release("user a", &s1);
  EXPECT_TRUE(table.hold("user a", &s3));
  table.releaseAll(&s3);
  EXPECT_EQ(table.socketsOf("user a"), 1u);
  EXPECT_EQ(table.socketsOf("user b"), 0u);
}

}  // namespace
}  // namespace qm::gateway
