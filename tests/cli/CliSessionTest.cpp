#include "CliSession.h"

#include <atomic>
#include <cstdlib>
#include <thread>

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
  ::setenv("HOME", dir.path().c_str(), 1);
  std::thread::id loopThread;
  std::atomic<int> destroyed{0};
  std::atomic<bool> onLoop{false};
  auto adjust = [&](AppEnvironment& environment) {
    loopThread = std::this_thread::get_id();  // start-up runs on the loop
    auto* fake = new test::FakeSecureStore;
    fake->failingKeys.insert("device_id");  // initialisation cannot store the device identity
    environment.secureStore = std::shared_ptr<SecureStore>(fake, [&](SecureStore* store) {
      onLoop = std::this_thread::get_id() == loopThread;
      ++destroyed;
      delete store;
    });
    environment.paths = Paths(dir.path(), dir.path());
    environment.timings.initializeDelay = std::chrono::milliseconds(1);
  };
  try {
    CliSession session(adjust);
    ADD_FAILURE() << "the session started";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(kInitFailedMessage, 0), 0u) << e.what();
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(onLoop);
}

}  // namespace
}  // namespace qm::cli
