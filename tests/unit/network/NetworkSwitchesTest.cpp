/*
 * Checks the user-facing network switches (toggleOfflineMode, toggleTor and runNetworkChoice)
 * against a provider built by the fixture, with FakePrompts answering in place of the screen's
 * dialogs. Each test sets the fake's answer and mounted flag, runs the coroutine to completion,
 * then checks three things: the store writes, the Tor start and stop counts, and what was asked or
 * shown. Because the fixture clears the recorded store operations right after creating the
 * provider, writes() reports only what the switch under test did.
 */
#include "network/NetworkSwitches.h"

#include <gtest/gtest.h>

#include "support/network/ProviderFixture.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// Every ask method logs a label to asked and returns the one shared answer, so a single test can
// count prompts and steer all of them; an empty answer is how the tests model a dismissed dialog.
class FakePrompts final : public NetworkPrompts {
 public:
  bool mounted() const override { return isMounted; }
  void hapticTick() override { ++ticks; }
  boost::asio::awaitable<std::optional<bool>> askNetworkChoice() override {
    asked.push_back("choice");
    co_return answer;
  }
  boost::asio::awaitable<std::optional<bool>> confirmTorOff() override {
    asked.push_back("tor off");
    co_return answer;
  }
  boost::asio::awaitable<std::optional<bool>> confirmOfflineMode(bool wanted) override {
    asked.push_back(wanted ? "offline on" : "offline off");
    co_return answer;
  }
  void showErrorNotice(std::string text) override { notices.push_back(std::move(text)); }

  // Setting this to false drives the switches down their path for a screen that is no longer
  // shown.
  bool isMounted = true;
  std::optional<bool> answer;
  int ticks = 0;
  std::vector<std::string> asked;
  std::vector<std::string> notices;
};

class NetworkSwitchesTest : public test::ProviderFixture {
 protected:
  // The provider reads and writes the store while it is being created, so the log is cleared here
  // to keep those operations out of every expectation.
  NetworkSwitchesTest() {
    createProvider();
    call([&] { store_->operations.clear(); });
  }

  // Reads are dropped and only lines beginning with "write" are kept, so expectations list changes
  // to the store in the order they happened.
  std::vector<std::string> writes() {
    return call([&] {
      std::vector<std::string> out;
      for (const auto& op : store_->operations) {
        if (op.starts_with("write")) out.push_back(op);
      }
      return out;
    });
  }
  // Comparing this value before and after a switch shows whether the provider installed a new gate
  // in between.
  std::uint64_t gateGeneration() {
    return call([&] { return gate_->current()->generation; });
  }

  // The exact order in which recording a network choice writes its keys; directChoice_ differs
  // only in the Tor value.
  const std::vector<std::string> torChoice_{"write qm_tor_enabled=true", "write qm_tor_choice_made=true",
                                            "write qm_offline_mode_enabled=false"};
  const std::vector<std::string> directChoice_{"write qm_tor_enabled=false", "write qm_tor_choice_made=true",
                                               "write qm_offline_mode_enabled=false"};
  FakePrompts prompts_;
};

// An empty answer and a "no" each still ask and tick but write nothing; only the third run,
// answered "yes", writes the offline key, which gives three ticks and three identical prompts in
// all.
TEST_F(NetworkSwitchesTest, OfflineSwitchActsOnlyOnYes) {
  for (const std::optional<bool> answer : {std::optional<bool>{}, std::optional<bool>{false}}) {
    prompts_.answer = answer;
    run(toggleOfflineMode(*provider_, prompts_, true));
  }
  EXPECT_TRUE(writes().empty());
  prompts_.answer = true;
  run(toggleOfflineMode(*provider_, prompts_, true));
  EXPECT_EQ(writes(), (std::vector<std::string>{"write qm_offline_mode_enabled=true"}));
  EXPECT_EQ(prompts_.ticks, 3);
  EXPECT_EQ(prompts_.asked, (std::vector<std::string>{"offline on", "offline on", "offline on"}));
}

// A refused prompt leaves Tor untouched; an accepted one records the choice even when the start
// then fails, and the notice repeats the Tor status's recorded error.
TEST_F(NetworkSwitchesTest, TorSwitchOnRecordsTheChoiceAndShowsAFailedStart) {
  prompts_.answer = false;
  run(toggleTor(*provider_, prompts_, true));
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(call([&] { return tor_->starts; }), 0);

  prompts_.answer = true;
  call([&] {
    tor_->startResult = false;
    TorSnapshot failed = tor_->status().snapshot();
    failed.lastError = "Failed to initialize built-in Tor engine: no library";
    tor_->status().update(failed);
  });
  run(toggleTor(*provider_, prompts_, true));
  EXPECT_EQ(writes(), torChoice_);
  EXPECT_EQ(call([&] { return tor_->starts; }), 1);
  EXPECT_EQ(prompts_.notices, (std::vector<std::string>{"Failed to initialize built-in Tor engine: no library"}));

  // Without a recorded error the fixed text is shown.
  call([&] {
    TorSnapshot cleared = tor_->status().snapshot();
    cleared.lastError.clear();
    tor_->status().update(cleared);
  });
  run(toggleTor(*provider_, prompts_, true));
  EXPECT_EQ(prompts_.notices.back(), "Failed to start embedded Tor engine. Please check your network connection.");
}

// With the screen gone the choice still reaches the store, but no gate is installed and no failure
// notice is shown, even though the start fails.
TEST_F(NetworkSwitchesTest, AGoneScreenWritesTheChoiceStraightToTheStore) {
  prompts_.answer = true;
  prompts_.isMounted = false;
  call([&] { tor_->startResult = false; });
  const auto before = gateGeneration();
  run(toggleTor(*provider_, prompts_, true));
  EXPECT_EQ(writes(), torChoice_);
  EXPECT_EQ(gateGeneration(), before);  // no gate from the provider: the screen was gone
  EXPECT_TRUE(prompts_.notices.empty());
}

// A dismissed prompt writes nothing; a "yes" records the direct choice and stops Tor once, and
// each toggle asks exactly one question.
TEST_F(NetworkSwitchesTest, TorSwitchOffRecordsDirectAndStopsTor) {
  prompts_.answer = std::nullopt;
  run(toggleTor(*provider_, prompts_, false));
  EXPECT_TRUE(writes().empty());
  prompts_.answer = true;
  run(toggleTor(*provider_, prompts_, false));
  EXPECT_EQ(writes(), directChoice_);
  EXPECT_EQ(call([&] { return tor_->stops; }), 1);
  EXPECT_EQ(prompts_.asked, (std::vector<std::string>{"tor off", "tor off"}));
}

// Each case pairs an answer and a mounted flag with the expected writes, Tor starts and hook
// calls; a dismissed prompt is recorded as direct, and an unmounted screen still gets Tor and a
// relay session but no afterChoice.
TEST_F(NetworkSwitchesTest, FirstRunChoice) {
  struct Case {
    std::optional<bool> answer;
    bool mounted;
    std::vector<std::string> writes;
    int torStarts;
    int sessions;
    int afterChoice;
  };
  const Case cases[] = {
      {true, true, torChoice_, 1, 1, 1},
      {false, true, directChoice_, 0, 1, 1},
      {std::nullopt, true, directChoice_, 0, 1, 1},  // dismissed: direct
      {true, false, torChoice_, 1, 1, 0},
  };
  for (const auto& c : cases) {
    // The fixture is shared across cases, so the store and the start count are reset to make each
    // case start from an unchosen, unstarted state.
    call([&] {
      store_->values.clear();
      store_->operations.clear();
      tor_->starts = 0;
    });
    prompts_.answer = c.answer;
    prompts_.isMounted = c.mounted;
    int sessions = 0;
    int afterChoice = 0;
    NetworkChoiceSteps steps;
    steps.ensureRelaySession = [&]() -> boost::asio::awaitable<void> {
      ++sessions;
      co_return;
    };
    steps.afterChoice = [&]() -> boost::asio::awaitable<void> {
      ++afterChoice;
      co_return;
    };
    run(runNetworkChoice(*provider_, [&] { return &prompts_; }, steps, 1ms));
    EXPECT_EQ(writes(), c.writes);
    EXPECT_EQ(call([&] { return tor_->starts; }), c.torStarts);
    EXPECT_EQ(sessions, c.sessions);
    EXPECT_EQ(afterChoice, c.afterChoice);
  }
}

// The prompt supplier returning null means there is no screen, and a stored choice means the
// question was already answered; in both runs nothing is asked or written.
TEST_F(NetworkSwitchesTest, FirstRunChoiceAsksNothingWhenChosenOrWithoutAScreen) {
  run(runNetworkChoice(*provider_, [] { return static_cast<NetworkPrompts*>(nullptr); }, {}, 1ms));
  call([&] { store_->values["qm_tor_choice_made"] = "true"; });
  run(runNetworkChoice(*provider_, [&] { return &prompts_; }, {}, 1ms));
  EXPECT_TRUE(prompts_.asked.empty());
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace qm
