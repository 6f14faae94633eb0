// The window's network questions: each waiting flow gets exactly the answer to its own question.
// A question that a newer one replaces, or that the window's end leaves open, counts as
// dismissed, and a late answer to it reaches nobody.
#include "bridge/adapters/WindowNetworkPrompts.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "support/LoopTest.h"
#include "util/Spawn.h"

namespace qm::ui {
namespace {

class WindowNetworkPromptsTest : public test::LoopTest {
 protected:
  WindowNetworkPromptsTest() {
    call([&] { prompts_ = std::make_shared<WindowNetworkPrompts>(status_, executor()); });
  }
  ~WindowNetworkPromptsTest() override {
    call([&] { prompts_.reset(); });
  }

  // Asks on the loop; the answer lands in `slot` (nullopt inside = dismissed).
  void ask(std::optional<std::optional<bool>>& slot, bool offline = false) {
    call([&] {
      spawnDetached(executor(),
                    [](std::shared_ptr<WindowNetworkPrompts> prompts, std::optional<std::optional<bool>>* out,
                       bool offlineQuestion) -> boost::asio::awaitable<void> {
                      auto question = offlineQuestion ? prompts->confirmOfflineMode(true) : prompts->askNetworkChoice();
                      *out = co_await std::move(question);
                    }(prompts_, &slot, offline),
                    "test question");
    });
  }

  NetworkStatus status_;
  std::shared_ptr<WindowNetworkPrompts> prompts_;
};

TEST_F(WindowNetworkPromptsTest, EachQuestionGetsItsOwnAnswerAndAReplacedOneIsDismissed) {
  QSignalSpy asked(&status_, &NetworkStatus::promptRequested);
  std::optional<std::optional<bool>> first;
  std::optional<std::optional<bool>> second;
  ask(first);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked.count() == 1; }, 5000));
  EXPECT_EQ(asked.at(0).at(0).toString(), QStringLiteral("networkChoice"));

  ask(second, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked.count() == 2; }, 5000));
  EXPECT_EQ(asked.at(1).at(0).toString(), QStringLiteral("offlineMode"));
  EXPECT_TRUE(asked.at(1).at(1).toBool());
  ASSERT_TRUE(eventually([&] { return first.has_value(); }));
  EXPECT_EQ(*first, std::nullopt);

  // A late answer to the replaced question changes nothing; the open one takes its own.
  call([&] { prompts_->answer(1, true); });
  EXPECT_FALSE(call([&] { return second.has_value(); }));
  call([&] { prompts_->answer(2, false); });
  ASSERT_TRUE(eventually([&] { return second.has_value(); }));
  EXPECT_EQ(*second, std::optional<bool>(false));
}

// The window makes its routes after its first frame, so a question can come before anything
// listens for it.
TEST_F(WindowNetworkPromptsTest, AnUnansweredQuestionStaysPendingForALateListenerUntilAnswered) {
  QSignalSpy asked(&status_, &NetworkStatus::promptRequested);
  EXPECT_TRUE(status_.pendingPrompt().isEmpty());
  std::optional<std::optional<bool>> answer;
  ask(answer, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked.count() == 1; }, 5000));

  const QVariantMap pending = status_.pendingPrompt();
  EXPECT_EQ(pending.value(QStringLiteral("kind")).toString(), QStringLiteral("offlineMode"));
  EXPECT_TRUE(pending.value(QStringLiteral("wanted")).toBool());

  status_.answerPrompt(1);
  EXPECT_TRUE(status_.pendingPrompt().isEmpty());
  call([&] { prompts_->answer(1, true); });
  ASSERT_TRUE(eventually([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::optional<bool>(true));
}

TEST_F(WindowNetworkPromptsTest, TheWindowGoingDismissesTheOpenQuestionAndAsksNoMore) {
  QSignalSpy asked(&status_, &NetworkStatus::promptRequested);
  std::optional<std::optional<bool>> open;
  ask(open);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked.count() == 1; }, 5000));
  call([&] { prompts_->unmount(); });
  ASSERT_TRUE(eventually([&] { return open.has_value(); }));
  EXPECT_EQ(*open, std::nullopt);
  EXPECT_FALSE(call([&] { return prompts_->mounted(); }));

  std::optional<std::optional<bool>> later;
  ask(later);
  ASSERT_TRUE(eventually([&] { return later.has_value(); }));
  EXPECT_EQ(*later, std::nullopt);
}

}  // namespace
}  // namespace qm::ui
