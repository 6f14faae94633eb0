/*
 * Checks which stored settings make start-up launch Tor, and which secure-store keys
 * chooseStartupNetwork reads and in what order. Each case fills a fresh fake store, runs the
 * choice through a SettingsStore, and compares startTor and the operations log.
 */
#include "app/StartupNetwork.h"

#include <gtest/gtest.h>

#include "support/FakeSecureStore.h"
#include "support/LoopTest.h"

namespace qm {
namespace {

class StartupNetworkTest : public test::LoopTest {};

TEST_F(StartupNetworkTest, TorStartsOnlyForAMadeChoiceOutsideOfflineMode) {
  struct Case {
    std::map<std::string, std::string> stored;
    bool startTor;
    std::vector<std::string> reads;
  };
  const std::string offline = "read qm_offline_mode_enabled", made = "read qm_tor_choice_made",
                    tor = "read qm_tor_enabled";
  // Only the exact text true counts. With offline mode true, the choice stops after one read and
  // skips Tor. Offline mode 1 is not true, so all three keys are read and Tor starts. A Tor flag
  // of TRUE or false, or no choice made, keeps Tor off.
  const Case cases[] = {
      {{}, false, {offline, made}},
      {{{"qm_tor_enabled", "true"}}, false, {offline, made}},
      {{{"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "true"}}, true, {offline, made, tor}},
      {{{"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "false"}}, false, {offline, made, tor}},
      {{{"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "TRUE"}}, false, {offline, made, tor}},
      {{{"qm_offline_mode_enabled", "true"}, {"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "true"}},
       false,
       {offline}},
      {{{"qm_offline_mode_enabled", "1"}, {"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "true"}},
       true,
       {offline, made, tor}},
  };
  for (const auto& c : cases) {
    auto store = std::make_shared<test::FakeSecureStore>();
    store->values = c.stored;
    SettingsStore settings(store, Timings{});
    EXPECT_EQ(run(chooseStartupNetwork(settings)).startTor, c.startTor);
    EXPECT_EQ(store->operations, c.reads);
  }
}

}  // namespace
}  // namespace qm
