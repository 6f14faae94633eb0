/*
 * Tests the settings store at two levels: the pure boolean-reading rules, and a SettingsStore
 * built over a shared FakeSecureStore. Each fixture test reads or writes through the store and
 * checks either the returned values or the fake's `operations` log, which records every write and
 * remove in order. The fake can also make chosen keys hang or fail. With the 50ms secret limit,
 * that lets the master-secret tests show how each call behaves on a slow store and on a broken
 * one.
 */
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include "settings/SettingsKeys.h"
#include "support/FakeSecureStore.h"
#include "support/LoopTest.h"
#include "util/WithTimeout.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The two readers differ only in their default. readsAsSet is true only for the exact text "true".
// readsAsSetUnlessFalse is false only for the exact text "false", so absence, "TRUE", "" and "yes"
// all count as set.
TEST(SettingsRulesTest, BooleanReadingRules) {
  struct Case {
    std::optional<std::string> stored;
    bool flag;     // every flag but the haptic one
    bool haptic;   // set unless exactly "false"
  };
  const Case cases[] = {
      {std::nullopt, false, true}, {"true", true, true},   {"false", false, false}, {"TRUE", false, true},
      {"True", false, true},       {"1", false, true},     {"", false, true},       {" true", false, true},
      {"FALSE", false, true},      {"yes", false, true},
  };
  for (const auto& c : cases) {
    // value_or gives the absent case a readable label in the failure message.
    EXPECT_EQ(readsAsSet(c.stored), c.flag) << c.stored.value_or("<absent>");
    EXPECT_EQ(readsAsSetUnlessFalse(c.stored), c.haptic) << c.stored.value_or("<absent>");
  }
}

class SettingsStoreTest : public test::LoopTest {
 protected:
  SettingsStoreTest() {
    Timings timings;
    // A short secret limit makes the hanging-key reads in MasterSecretBounds end quickly. That
    // test checks that the whole sequence stays under 2s.
    timings.secureStoreSecretLimit = 50ms;
    settings_ = std::make_unique<SettingsStore>(fake_, timings);
  }
  // The store is reset inside call, like every other use of it on the loop.
  ~SettingsStoreTest() override { call([this] { settings_.reset(); }); }

  std::shared_ptr<test::FakeSecureStore> fake_ = std::make_shared<test::FakeSecureStore>();
  std::unique_ptr<SettingsStore> settings_;
};

TEST_F(SettingsStoreTest, TypedAccessorsReadThroughTheStore) {
  // "TRUE" is not exactly "true", so Tor reads as off. "no" is not exactly "false", so haptic
  // reads as on.
  fake_->values = {{"qm_tor_enabled", "TRUE"}, {"qm_haptic_enabled", "no"}, {"qm_appearance_id", "midnight"},
                   {"qm_secure_keyboard_enabled", "true"}};
  run([&]() -> asio::awaitable<void> {
    EXPECT_FALSE(co_await settings_->isTorEnabled());
    EXPECT_TRUE(co_await settings_->isHapticEnabled());
    EXPECT_TRUE(co_await settings_->isSecureKeyboardEnabled());
    EXPECT_EQ(co_await settings_->appearanceId(), "midnight");
    // Clearing the fake after reads shows the accessors read the store each time. The defaults are
    // then "default" for the appearance, on for haptic and off for offline mode.
    fake_->values.clear();
    EXPECT_EQ(co_await settings_->appearanceId(), "default");
    EXPECT_TRUE(co_await settings_->isHapticEnabled());
    EXPECT_FALSE(co_await settings_->isOfflineModeEnabled());
  }());
}

TEST_F(SettingsStoreTest, NetworkChoiceWritesThreeKeysInOrder) {
  run(settings_->saveNetworkChoice(true));
  const std::vector<std::string> expected = {"write qm_tor_enabled=true", "write qm_tor_choice_made=true",
                                             "write qm_offline_mode_enabled=false"};
  // Choosing Tor writes the Tor flag, then the flag that a choice was made, then turns offline
  // mode off, in that order.
  EXPECT_EQ(fake_->operations, expected);
}

TEST_F(SettingsStoreTest, PasslockWriteOrders) {
  run([&]() -> asio::awaitable<void> {
    co_await settings_->enablePasslock("pin-hash");
    co_await settings_->enablePasslockPlus("decoy-hash");
    co_await settings_->disablePasslock();
  }());
  // Enabling writes the hash before its enabled flag. Disabling removes the hash before writing
  // the flag false. disablePasslock also clears the plus hash and its flag.
  const std::vector<std::string> expected = {
      "write qm_passlock_v1=pin-hash",         "write qm_passlock_enabled=true",
      "write qm_passlock_plus_v1=decoy-hash",  "write qm_passlock_plus_enabled=true",
      "remove qm_passlock_v1",                 "write qm_passlock_enabled=false",
      "remove qm_passlock_plus_v1",            "write qm_passlock_plus_enabled=false",
  };
  EXPECT_EQ(fake_->operations, expected);
}

TEST_F(SettingsStoreTest, MasterSecretBounds) {
  const std::string ref = "master_secret_3f1c2a9e-5b7d-4c21-9e8f-0a1b2c3d4e5f";
  fake_->values[ref] = "c2VjcmV0";
  EXPECT_EQ(run(settings_->readMasterSecret(ref)), "c2VjcmV0");

  // Reads on a hanging key never complete, so each call below ends at the 50ms limit. The read
  // yields nullopt, the write throws TimeoutError, and the remove returns without throwing.
  fake_->hangingKeys.insert(ref);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(run(settings_->readMasterSecret(ref)), std::nullopt) << "a slow read counts as absent";
  EXPECT_THROW(run(settings_->writeMasterSecret(ref, "bmV3")), TimeoutError);
  EXPECT_NO_THROW(run(settings_->removeMasterSecret(ref)));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  // Neither the timed-out write nor the remove changed the stored value.
  EXPECT_EQ(fake_->values[ref], "c2VjcmV0");

  fake_->hangingKeys.clear();
  // A failing key must not look like an absent secret, so the read throws SecureStoreError. The
  // remove still does not throw.
  fake_->failingKeys.insert(ref);
  EXPECT_THROW(run(settings_->readMasterSecret(ref)), SecureStoreError) << "a failing read is not absence";
  EXPECT_NO_THROW(run(settings_->removeMasterSecret(ref)));
}

}  // namespace
}  // namespace qm
