/*
 * Tests the PIN screens built on ProtectionFixture: SetPinDialog for setting a passlock or
 * passlock+ PIN, DisablePinDialog for removing one, and LockScreen for unlocking. Each test seeds
 * the fake store and calls start() to get the SettingsProvider. It then feeds digits through
 * pressDigit on the loop and checks dialog state, stored settings, haptic signals and store
 * operations. PINs are stored as hashPin output at kTestIterations so that matching stays fast.
 */
#include "protection/PinDialogs.h"

#include <atomic>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "ProtectionFixture.h"
#include "protection/LockScreen.h"
#include "protection/PinSecret.h"

namespace qm {
namespace {

namespace asio = boost::asio;

class PinDialogsTest : public test::ProtectionFixture {
 protected:
  // Presses the digits of `pin` one by one on the loop.
  template <class Screen>
  void type(Screen& screen, std::string_view pin) {
    // digit - '0' turns each character into its digit value, and each press runs to completion
    // before the next starts.
    for (const char digit : pin) run(screen.pressDigit(digit - '0'));
  }

  // Clears every stored value first, so a PIN passed as nullopt is absent, and any other seeded
  // keys are dropped too.
  void storePins(std::optional<std::string> passlock, std::optional<std::string> plus) {
    store_->values.clear();
    if (passlock) {
      stored(keys::kPasslockEnabled) = "true";
      stored(keys::kPasslockSecret) = hashPin(*passlock, kTestIterations);
    }
    if (plus) {
      stored(keys::kPasslockPlusEnabled) = "true";
      stored(keys::kPasslockPlusSecret) = hashPin(*plus, kTestIterations);
    }
  }
};

TEST_F(PinDialogsTest, SettingThePasslockAsksTwiceAndStartsOverOnAMismatch) {
  SettingsProvider& settings = start();
  SetPinDialog dialog(provider_, PinKind::passlock);
  EXPECT_EQ(dialog.title(), "SET PASSLOCK");
  EXPECT_EQ(dialog.prompt(), "Enter a 6-digit PIN");
  EXPECT_FALSE(dialog.warning());

  type(dialog, "246810");
  // Six digits complete step 1 and move to confirmation with an emptied pad.
  EXPECT_EQ(dialog.step(), 2);
  EXPECT_EQ(dialog.title(), "CONFIRM PIN");
  EXPECT_EQ(dialog.prompt(), "Enter the same PIN again");
  EXPECT_EQ(dialog.filled(), 0u);

  type(dialog, "246811");
  // A mismatched confirmation returns to step 1, buzzes once and leaves the passlock unset.
  EXPECT_EQ(dialog.step(), 1);
  EXPECT_EQ(dialog.title(), "SET PASSLOCK");
  EXPECT_EQ(dialog.error(), "PINs DO NOT MATCH");
  EXPECT_EQ(count(HapticSignal::errorBuzz), 1u);
  EXPECT_FALSE(settings.passlockEnabled());

  type(dialog, "246810");
  type(dialog, "246810");
  EXPECT_TRUE(dialog.closed());
  EXPECT_TRUE(settings.passlockEnabled());
  EXPECT_TRUE(run(settings.matchesPasslock("246810")));
  // Four entries of six digits give 24 ticks; the mismatch buzz is counted separately.
  EXPECT_EQ(count(HapticSignal::tick), 24u) << "every key ticks";
}

TEST_F(PinDialogsTest, TheTwoPinsMayNotBeEqual) {
  struct Case {
    const char* name;
    std::optional<std::string> passlock, plus;
    PinKind setting;
    std::string_view title;
  };
  // Each case stores one kind of PIN as 135790 and then sets the other kind to the same digits,
  // which the first entry at step 1 refuses.
  const Case cases[] = {
      {"decoy PIN equal to the passlock", "135790", std::nullopt, PinKind::passlockPlus, "SET PASSLOCK+"},
      {"passlock equal to the decoy PIN", std::nullopt, "135790", PinKind::passlock, "SET PASSLOCK"},
  };
  for (const auto& c : cases) {
    storePins(c.passlock, c.plus);
    start();
    SetPinDialog dialog(provider_, c.setting);
    type(dialog, "135790");
    EXPECT_EQ(dialog.step(), 1) << c.name;
    EXPECT_EQ(dialog.title(), c.title) << c.name;
    EXPECT_EQ(dialog.error(), "PASS NOT SAME AS PASSLOCK!") << c.name;
    EXPECT_EQ(dialog.filled(), 0u) << c.name;
    // The provider is reset on the loop before the next case calls start() again.
    call([&] { provider_.reset(); });
  }
}

TEST_F(PinDialogsTest, ThePlusDialogsCarryTheirWarnings) {
  start();
  SetPinDialog set(provider_, PinKind::passlockPlus);
  ASSERT_TRUE(set.warning());
  EXPECT_EQ(set.warning()->text, "WARNING: THIS PIN WILL TRIGGER ");
  EXPECT_EQ(set.warning()->bold, "POWER WIPE+");
  type(set, "111111");
  EXPECT_EQ(set.title(), "CONFIRM PLUS PIN");

  DisablePinDialog disable(provider_, PinKind::passlockPlus);
  EXPECT_EQ(disable.title(), "DISABLE PASSLOCK+");
  EXPECT_EQ(disable.warning()->text, "VERIFY PIN TO REMOVE DURESS TRIGGER");
  EXPECT_EQ(disable.prompt(), "Enter your current PIN to disable");
}

TEST_F(PinDialogsTest, DisablingNeedsThePinOfTheSameKind) {
  storePins("111111", "999999");
  SettingsProvider& settings = start();
  DisablePinDialog plus(provider_, PinKind::passlockPlus);
  type(plus, "111111");  // the passlock PIN does not remove the decoy PIN
  EXPECT_EQ(plus.error(), "INCORRECT PIN");
  EXPECT_FALSE(plus.closed());
  type(plus, "999999");
  EXPECT_TRUE(plus.closed());
  EXPECT_FALSE(settings.passlockPlusEnabled());
  EXPECT_TRUE(settings.passlockEnabled());

  DisablePinDialog passlock(provider_, PinKind::passlock);
  passlock.setMounted(false);  // the settings screen went away meanwhile
  type(passlock, "111111");
  // Unmounted, the correct PIN still closes the dialog, but the passlock stays enabled.
  EXPECT_TRUE(passlock.closed());
  EXPECT_TRUE(settings.passlockEnabled());
}

TEST_F(PinDialogsTest, CancelLeavesEverythingAsItWas) {
  SettingsProvider& settings = start();
  SetPinDialog dialog(provider_, PinKind::passlock);
  type(dialog, "246810");
  call([&] { dialog.cancel(); });
  EXPECT_TRUE(dialog.closed());
  // Typing into a cancelled dialog neither enables the passlock nor stores a secret.
  type(dialog, "246810");
  EXPECT_FALSE(settings.passlockEnabled());
  EXPECT_FALSE(store_->values.contains(std::string(keys::kPasslockSecret)));
}

TEST_F(PinDialogsTest, TheLockScreenChecksOncePerSixDigitsAndClearsAWrongEntry) {
  storePins("111111", std::nullopt);
  SettingsProvider& settings = start();
  LockScreen screen(provider_);
  // Clearing the log leaves only the operations caused by the taps below.
  store_->operations.clear();
  // Seven taps queued at once: the seventh arrives while the check of the first six is running.
  std::atomic<bool> checked = false;
  call([&] {
    for (const int digit : {1, 2, 3, 4, 5}) asio::co_spawn(executor(), screen.pressDigit(digit), asio::detached);
    // Only the sixth press has a completion handler, and it marks the check as finished.
    asio::co_spawn(executor(), screen.pressDigit(6), [&](std::exception_ptr) { checked = true; });
    asio::co_spawn(executor(), screen.pressDigit(7), asio::detached);
  });
  ASSERT_TRUE(eventually([&] { return checked.load(); }));
  // A single read of the passlock secret shows that six digits trigger one check and the seventh
  // tap does not start another.
  EXPECT_EQ(std::count(store_->operations.begin(), store_->operations.end(), "read qm_passlock_v1"), 1);
  EXPECT_EQ(screen.error(), "INCORRECT PIN");
  EXPECT_EQ(screen.filled(), 0u);
  EXPECT_EQ(count(HapticSignal::errorBuzz), 1u);
  // Every tap ticks, the seventh included, while the wrong PIN buzzes once.
  EXPECT_EQ(count(HapticSignal::tick), 7u);

  type(screen, "1");
  EXPECT_EQ(screen.error(), "") << "the next key clears the error";
  // Backspace removes the single digit typed after the error, leaving an empty pad for the correct
  // PIN.
  call([&] { screen.pressBackspace(); });
  EXPECT_EQ(screen.filled(), 0u);
  type(screen, "111111");
  EXPECT_FALSE(settings.locked());
}

TEST_F(PinDialogsTest, ALockScreenWhoseStoreFailsStaysAsItWas) {
  storePins("111111", std::nullopt);
  SettingsProvider& settings = start();
  LockScreen screen(provider_);
  // Reads of the secret now fail, so the screen keeps its six digits, shows no error and stays
  // locked.
  store_->failingKeys.insert(std::string(keys::kPasslockSecret));
  type(screen, "111111");
  EXPECT_TRUE(settings.locked());
  EXPECT_EQ(screen.error(), "");
  EXPECT_EQ(screen.filled(), 6u);
  EXPECT_EQ(count(HapticSignal::errorBuzz), 0u);
}

TEST_F(PinDialogsTest, SignalsAreSilentWithTheHapticFlagOff) {
  stored(keys::kHapticEnabled) = "false";
  start();
  LockScreen screen(provider_);
  type(screen, "000000");
  // No signal at all is recorded, ticks included.
  EXPECT_TRUE(haptics_.empty());
}

}  // namespace
}  // namespace qm
