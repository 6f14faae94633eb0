#include "util/PeriodicTimer.h"

#include <gtest/gtest.h>

#include "support/LoopTest.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

class PeriodicTimerTest : public test::LoopTest {};

TEST_F(PeriodicTimerTest, TicksUntilStoppedFromItsOwnCallback) {
  std::atomic<int> ticks{0};
  auto timer = call([&] { return std::make_shared<PeriodicTimer>(executor()); });
  call([&] {
    timer->start(2ms, [&] {
      if (++ticks == 3) timer->stop();
    });
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ticks, 3);
  call([&] { timer.reset(); });
}

TEST_F(PeriodicTimerTest, OneShotFiresOnceAndNeverAfterCancelOrRearm) {
  std::vector<std::string> fired;
  auto timer = call([&] { return std::make_shared<OneShotTimer>(executor()); });
  call([&] {
    timer->arm(5ms, [&] { fired.push_back("first"); });
    timer->arm(5ms, [&] { fired.push_back("second"); });  // replaces the first
  });
  std::this_thread::sleep_for(50ms);
  call([&] {
    EXPECT_FALSE(timer->armed());
    timer->arm(5ms, [&] { fired.push_back("cancelled"); });
    timer->cancel();
  });
  std::this_thread::sleep_for(50ms);
  call([&] {
    // Destroying an armed timer is safe too.
    timer->arm(1ms, [&] { fired.push_back("destroyed"); });
    timer.reset();
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(call([&] { return fired; }), std::vector<std::string>{"second"});
}

}  // namespace
}  // namespace qm
