/*
 * Checks that pausing and then resuming the application reloads the open room's timeline from
 * storage and makes the settings holder notify exactly once. An entry is stored directly, so the
 * timeline has not seen it. Then paused() and resumed() are called in that order, and the test
 * waits for the entry to appear in the listed entries.
 */
#include "app/AppLifecycle.h"

#include <gtest/gtest.h>

#include "../rooms/RoomsFixture.h"

namespace qm {
namespace {

namespace asio = boost::asio;

class AppLifecycleTest : public test::RoomsFixture {};

TEST_F(AppLifecycleTest, ResumingRefreshesTheOpenTimelineAndMakesTheSettingsNotify) {
  const Room room = makeRoom("open");
  run([](TimelineProvider& timeline, std::string id) -> asio::awaitable<void> {
    timeline.openRoom(id);
    co_await timeline.showRoom(id);
  }(timeline(), room.id));
  // Written behind the timeline's back, as a pull while the application slept would.
  const Entry arrived = storeEntry(room, sync_state::kOnRelay, "while away");
  auto settingsNotified = call([&] { return std::make_unique<NotifyCounter>(holders_->settings()); });

  call([&] {
    holders_->lifecycle().paused();
    holders_->lifecycle().resumed();
  });
  EXPECT_TRUE(eventually([&] {
    const auto& listed = timeline().entries();
    return std::any_of(listed.begin(), listed.end(), [&](const Entry& e) { return e.id == arrived.id; });
  }));
  EXPECT_EQ(call([&] { return settingsNotified->count; }), 1);
  // Released through call, as it was created, before the fixture is torn down.
  call([&] { settingsNotified.reset(); });
}

}  // namespace
}  // namespace qm
