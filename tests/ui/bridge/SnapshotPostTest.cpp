/*
 * Tests SnapshotPost, which hands values posted from any thread to an apply callback on the thread
 * of its target object. A burst from another thread is expected to arrive as fewer updates, in
 * order, ending with the newest value. Nothing may be applied once the target has been destroyed.
 */
#include "bridge/adapters/SnapshotPost.h"

#include <gtest/gtest.h>

#include <thread>

#include <QCoreApplication>
#include <QTest>

namespace qm::ui {
namespace {

TEST(SnapshotPost, ABurstFromAnotherThreadReachesTheUiThreadAsItsNewestSnapshot) {
  QObject target;
  std::vector<int> applied;
  std::thread::id applyThread;
  {
    SnapshotPost<int> post(target, [&](const int& value) {
      applied.push_back(value);
      // The thread id is recorded so the test can confirm the callback ran on the test's own
      // thread.
      applyThread = std::this_thread::get_id();
    });
    std::thread core([&] {
      for (int i = 1; i <= 1000; ++i) post.post(i);
    });
    core.join();
    // qWaitFor keeps the event loop turning, and the posts can only arrive through it; the post
    // object goes out of scope before the checks below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !applied.empty() && applied.back() == 1000; }, 5000));
  }
  EXPECT_EQ(applyThread, std::this_thread::get_id());
  // The UI took the snapshots while the burst ran: far fewer updates than posts, in order.
  EXPECT_LT(applied.size(), 1000u);
  EXPECT_TRUE(std::is_sorted(applied.begin(), applied.end()));
}

TEST(SnapshotPost, NothingIsAppliedAfterTheTargetIsGone) {
  int applied = 0;
  auto target = std::make_unique<QObject>();
  SnapshotPost<int> post(*target, [&](const int&) { ++applied; });
  post.post(1);
  // The target is destroyed before any event is processed, so the value already posted must be
  // dropped.
  target.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(applied, 0);
}

}  // namespace
}  // namespace qm::ui
