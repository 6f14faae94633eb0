#include "CliSession.h"

#include <atomic>

#include <gtest/gtest.h>

#include "app/AppServices.h"
#include "support/FakeSecureStore.h"
#include "support/TempDir.h"

namespace qm::cli {
namespace {

// A container whose initialisation fails makes the session's constructor throw after start-up.
// Everything that had started must still be destroyed on the core loop, never on the thread
// that made the session while the loop goes on running beside it.
TEST(CliSessionTest, AFailedStartDestroysTheServicesOnTheLoop) {
  test::TempDir dir;
  std::atomic<int> destroyed{0};
  std::atomic<bool> onLoop{false};
  auto environment = [&](CoreLoop& loop) {
    auto* fake = new test::FakeSecureStore;
    fake->failingKeys.insert("device_id");  // initialisation cannot store the device identity
    std::shared_ptr<SecureStore> store(fake, [&destroyed, &onLoop, &loop](SecureStore* s) {
      onLoop = loop.isCurrentThread();
      ++destroyed;
      delete s;
    });
    Timings timings;
    timings.initializeDelay = std::chrono::milliseconds(1);
    return AppEnvironment{loop.executor(), Paths(dir.path(), dir.path()), std::move(store), timings};
  };
  try {
    CliSession session(environment);
    ADD_FAILURE() << "the session started";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kInitFailedMessage));
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(onLoop);
}

}  // namespace
}  // namespace qm::cli
