/*
 * Tests PeriodicTimer and OneShotTimer, both created, driven and destroyed through call on the
 * loop. A periodic timer keeps ticking until stopped, including when stop comes from inside its
 * own callback. A one-shot timer fires once, re-arming replaces the earlier callback, and neither
 * cancel nor destroying an armed timer lets a callback run.
 */
#include "util/PeriodicTimer.h"

#include <gtest/gtest.h>

#include "support/LoopTest.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

class PeriodicTimerTest : public test::LoopTest {};

TEST_F(PeriodicTimerTest, TicksUntilStoppedFromItsOwnCallback) {
  int ticks = 0;
  auto timer = call([&] { return std::make_shared<PeriodicTimer>(executor()); });
  call([&] {
    timer->start(2ms, [&] {
      // Stopping inside the third tick's callback must end the ticks.
      if (++ticks == 3) timer->stop();
    });
  });
  ASSERT_TRUE(eventually([&] { return ticks == 3 && !timer->running(); }));
  waitPast(10ms);  // five more intervals
  EXPECT_EQ(call([&] { return ticks; }), 3);
  call([&] { timer.reset(); });
}

TEST_F(PeriodicTimerTest, OneShotFiresOnceAndNeverAfterCancelOrRearm) {
  std::vector<std::string> fired;
  auto timer = call([&] { return std::make_shared<OneShotTimer>(executor()); });
  call([&] {
    timer->arm(5ms, [&] { fired.push_back("first"); });
    timer->arm(5ms, [&] { fired.push_back("second"); });  // replaces the first
  });
  ASSERT_TRUE(eventually([&] { return !timer->armed(); }));
  waitPast(5ms);  // the replaced arming was due at the same moment
  // Only the replacing callback ran, even though both were due at the same time.
  EXPECT_EQ(call([&] { return fired; }), std::vector<std::string>{"second"});

  call([&] {
    timer->arm(5ms, [&] { fired.push_back("cancelled"); });
    timer->cancel();
    // Destroying an armed timer is safe too.
    auto destroyed = std::make_shared<OneShotTimer>(executor());
    // This timer is destroyed at the end of the lambda while still armed, and its callback must
    // never run.
    destroyed->arm(1ms, [&] { fired.push_back("destroyed"); });
  });
  // 6ms is past both the 5ms and 1ms arming times.
  waitPast(6ms);
  EXPECT_EQ(call([&] { return fired; }), std::vector<std::string>{"second"});
  call([&] { timer.reset(); });
}

}  // namespace
}  // namespace qm
