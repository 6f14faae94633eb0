/*
 * Tests SettingsProvider on ProtectionFixture: storing the PIN as a hash, the lock on the next
 * start, upgrading an old plain PIN, the lock-screen check with the decoy PIN, store errors, the
 * order of removal and preference reloads. The fake store records every read, write and remove in
 * order. Tests clear that record right before an action and compare it afterwards. start() reads
 * the passlock flag from the store, so resetting provider_ and calling start() again acts like a
 * fresh launch.
 */
#include "protection/SettingsProvider.h"

#include <gtest/gtest.h>

#include "ProtectionFixture.h"
#include "protection/PinSecret.h"

namespace qm {
namespace {

namespace asio = boost::asio;

// An empty subclass that names the fixture for these tests.
class SettingsProviderTest : public test::ProtectionFixture {};

TEST_F(SettingsProviderTest, ThePinIsStoredHashedBeforeItsFlagAndLocksOnlyTheNextStart) {
  SettingsProvider& settings = start();
  EXPECT_FALSE(settings.locked());
  // Cleared so that only the writes made by enablePasslock are compared.
  store_->operations.clear();
  run(settings.enablePasslock("482915"));

  EXPECT_TRUE(settings.passlockEnabled());
  EXPECT_FALSE(settings.locked()) << "turning the lock on does not lock the running application";
  const std::string secret = stored(keys::kPasslockSecret);
  EXPECT_EQ(matchPin("482915", secret), PinMatch::hashed);
  // Exactly two writes: the hashed secret comes before the enabled flag, so the flag never points
  // at a missing secret.
  ASSERT_EQ(store_->operations.size(), 2u);
  EXPECT_EQ(store_->operations[0], "write qm_passlock_v1=" + secret);
  EXPECT_EQ(store_->operations[1], "write qm_passlock_enabled=true");

  // A new provider reads the flag as true at start and begins locked.
  call([&] { provider_.reset(); });
  SettingsProvider& next = start();
  EXPECT_TRUE(next.locked());
  EXPECT_TRUE(next.passlockEnabled());
}

TEST_F(SettingsProviderTest, OnlySixDigitPinsCanBeSet) {
  SettingsProvider& settings = start();
  // Five digits, seven digits, a letter and the empty string are all rejected, and no secret is
  // written.
  for (const char* pin : {"12345", "1234567", "12345a", ""}) {
    EXPECT_THROW(run(settings.enablePasslock(pin)), std::invalid_argument) << pin;
  }
  EXPECT_FALSE(store_->values.contains(std::string(keys::kPasslockSecret)));
}

// A secret stored as plain digits matches the right PIN once; that match rewrites it as a hash,
// and later matches leave the hash unchanged.
TEST_F(SettingsProviderTest, AnOldPlainPinMatchesOnceAndIsReplacedByAHash) {
  stored(keys::kPasslockEnabled) = "true";
  stored(keys::kPasslockSecret) = "135790";
  SettingsProvider& settings = start();

  EXPECT_FALSE(run(settings.matchesPasslock("135791")));
  EXPECT_EQ(stored(keys::kPasslockSecret), "135790") << "a wrong PIN changes nothing";
  EXPECT_TRUE(run(settings.matchesPasslock("135790")));
  const std::string upgraded = stored(keys::kPasslockSecret);
  EXPECT_EQ(matchPin("135790", upgraded), PinMatch::hashed);
  EXPECT_TRUE(run(settings.matchesPasslock("135790")));
  EXPECT_EQ(stored(keys::kPasslockSecret), upgraded) << "a hash is kept as it is";
}

TEST_F(SettingsProviderTest, TheLockScreenCheck) {
  struct Case {
    const char* name;
    bool plusEnabled;
    std::string entered;
    bool answer;
    bool locked;
    bool duress;
  };
  // The decoy PIN returns true only with Passlock+ on, and then leaves the app locked with duress
  // triggered; without Passlock+ it is simply a wrong PIN.
  const Case cases[] = {
      {"the PIN unlocks", true, "111111", true, false, false},
      {"the decoy PIN is accepted but unlocks nothing", true, "999999", true, true, true},
      {"without Passlock+ the decoy digits are just wrong", false, "999999", false, true, false},
      {"a wrong PIN", true, "123456", false, true, false},
  };
  for (const auto& c : cases) {
    // The store is rebuilt for each case with hashes made at the fixture's cheap iteration count.
    store_->values = {{"qm_passlock_enabled", "true"},
                      {"qm_passlock_v1", hashPin("111111", kTestIterations)},
                      {"qm_passlock_plus_enabled", c.plusEnabled ? "true" : "false"},
                      {"qm_passlock_plus_v1", hashPin("999999", kTestIterations)}};
    SettingsProvider& settings = start();
    EXPECT_EQ(run(settings.verifyPin(c.entered)), c.answer) << c.name;
    EXPECT_EQ(settings.locked(), c.locked) << c.name;
    EXPECT_EQ(settings.duressTriggered(), c.duress) << c.name;
    // Dropping the provider lets the next case's start() build a new one from that case's store
    // values.
    call([&] { provider_.reset(); });
  }
}

// A missing secret, then a value that cannot be parsed as a hash, each fail the check and leave
// the app locked.
TEST_F(SettingsProviderTest, AMissingOrUnreadableStoredPinMatchesNothing) {
  stored(keys::kPasslockEnabled) = "true";
  SettingsProvider& settings = start();
  EXPECT_FALSE(run(settings.verifyPin("000000")));
  stored(keys::kPasslockSecret) = "v1$garbage";
  EXPECT_FALSE(run(settings.verifyPin("000000")));
  EXPECT_TRUE(settings.locked());
}

// A read failure on the secret propagates as SecureStoreError, leaving both the lock and the
// duress flag as they were.
TEST_F(SettingsProviderTest, AStoreErrorDuringTheCheckChangesNothing) {
  stored(keys::kPasslockEnabled) = "true";
  stored(keys::kPasslockSecret) = hashPin("111111", kTestIterations);
  SettingsProvider& settings = start();
  store_->failingKeys.insert(std::string(keys::kPasslockSecret));
  EXPECT_THROW(run(settings.verifyPin("111111")), SecureStoreError);
  EXPECT_TRUE(settings.locked());
  EXPECT_FALSE(settings.duressTriggered());
}

// A decoy PIN typed before the holder has loaded its flags must still count as the decoy PIN.
TEST_F(SettingsProviderTest, TheDecoyPinWorksBeforeTheFlagsHaveBeenLoaded) {
  store_->values = {{"qm_passlock_enabled", "true"},
                    {"qm_passlock_v1", hashPin("111111", kTestIterations)},
                    {"qm_passlock_plus_enabled", "true"},
                    {"qm_passlock_plus_v1", hashPin("999999", kTestIterations)}};
  // Built by hand with containerInitialized false, so the provider has not loaded its flags when
  // the PIN is checked.
  call([&] {
    settings_ = std::make_unique<SettingsStore>(store_, Timings{});
    provider_ = SettingsProvider::create({executor(), true, kTestIterations});
    auto early = bindings();
    early.containerInitialized = false;  // the container is still initialising
    provider_->bindServices(early);
  });
  // The cached Passlock+ flag still reads false, yet the decoy PIN is recognised from the store.
  EXPECT_FALSE(provider_->passlockPlusEnabled());
  EXPECT_TRUE(run(provider_->verifyPin("999999")));
  EXPECT_TRUE(provider_->duressTriggered());
}

TEST_F(SettingsProviderTest, DisablingThePasslockRemovesTheDecoyPinToo) {
  store_->values = {{"qm_passlock_enabled", "true"},
                    {"qm_passlock_v1", hashPin("111111", kTestIterations)},
                    {"qm_passlock_plus_enabled", "true"},
                    {"qm_passlock_plus_v1", hashPin("999999", kTestIterations)}};
  SettingsProvider& settings = start();
  EXPECT_TRUE(settings.passlockPlusEnabled());
  store_->operations.clear();
  run(settings.disablePasslock());
  // For each of the two PINs the secret is removed before its flag is written false.
  const std::vector<std::string> expected{"remove qm_passlock_v1", "write qm_passlock_enabled=false",
                                          "remove qm_passlock_plus_v1", "write qm_passlock_plus_enabled=false"};
  EXPECT_EQ(store_->operations, expected);
  EXPECT_FALSE(settings.passlockEnabled());
  EXPECT_FALSE(settings.passlockPlusEnabled());
  EXPECT_FALSE(settings.locked());
}

TEST_F(SettingsProviderTest, ReloadsThePreferencesAndPublishesTheHapticFlag) {
  struct Case {
    std::optional<std::string> haptic;
    std::optional<std::string> keyboard;
    bool hapticOn;
    bool keyboardOn;
  };
  // Absent values give haptics on and keyboard off; exact "false"/"true" switch both; uppercase
  // spellings are not recognised and leave the defaults.
  const Case cases[] = {{std::nullopt, std::nullopt, true, false}, {"false", "true", false, true}, {"FALSE", "TRUE", true, false}};
  for (const auto& c : cases) {
    store_->values.clear();
    if (c.haptic) stored(keys::kHapticEnabled) = *c.haptic;
    if (c.keyboard) stored(keys::kSecureKeyboardEnabled) = *c.keyboard;
    SettingsProvider& settings = start();
    EXPECT_EQ(settings.hapticEnabled(), c.hapticOn);
    // The provider publishes its haptic flag to the process-wide setting as well.
    EXPECT_EQ(hapticsEnabled(), c.hapticOn);
    EXPECT_EQ(settings.secureKeyboardEnabled(), c.keyboardOn);
    // Each reload also reads the appearance id.
    EXPECT_TRUE(std::count(store_->operations.begin(), store_->operations.end(), "read qm_appearance_id"));
    call([&] { provider_.reset(); });
  }
}

TEST_F(SettingsProviderTest, RelayConnectionChangesNotifyTheScreens) {
  SettingsProvider& settings = start();
  int notified = 0;
  ListenerRegistration counting = call([&] { return ListenerRegistration(settings, [&] { ++notified; }); });
  // A published connection state reaches registered listeners through the feed, so the count is
  // polled until it reaches one.
  call([&] { connectionStates_->publish(SyncConnectionState::connected); });
  EXPECT_TRUE(eventually([&] { return notified == 1; }));
  call([&] { counting.reset(); });
}

}  // namespace
}  // namespace qm
