/*
 * Tests for the application's service container and its start-up routine. Each test builds an
 * AppEnvironment on the test loop's executor, with the temporary directory for both paths and a 1
 * ms initialize delay. It then either creates AppServices directly or goes through
 * startApplication, and waits until the container reports initialised. Most tests use a
 * FakeSecureStore, whose values, failingKeys, hangingKeys and operations let a test force failures
 * and check which keys were read. One test uses a file-backed store so the device id can be
 * checked across two starts.
 */
#include "app/AppServices.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/AppStartup.h"
#include "network/NetworkError.h"
#include "platform/FileSecureStore.h"
#include "support/FakeSecureStore.h"
#include "support/LoopTest.h"
#include "support/TempDir.h"
#include "util/Log.h"
#include "util/Uuid.h"
#include "util/WaitUntil.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

class AppServicesTest : public test::LoopTest {
 protected:
  // The 1 ms initializeDelay keeps each wait for initialised short. Paths gets the same temporary
  // directory twice, which is why the vault file is later looked for under dir_/.quillmere.
  AppEnvironment environment(std::shared_ptr<SecureStore> store) {
    Timings timings;
    timings.initializeDelay = 1ms;
    return AppEnvironment{executor(), Paths(dir_.path(), dir_.path()), std::move(store), timings};
  }

  // Starts a container, waits until it reports initialised, and returns what it reported.
  std::pair<std::optional<std::string>, std::optional<std::string>> startAndWait(std::shared_ptr<SecureStore> store) {
    // The coroutine takes the environment by value, so it owns it while suspended; the container
    // is created inside, so its whole life falls within run.
    return run([](AppEnvironment env) -> asio::awaitable<std::pair<std::optional<std::string>, std::optional<std::string>>> {
      auto services = AppServices::create(std::move(env));
      // Checked straight after creation: initialisation runs asynchronously, so the flag starts
      // false.
      EXPECT_FALSE(services->initialized());
      co_await waitUntil(*services, [&] { return services->initialized(); });
      co_return std::pair{services->deviceId(), services->initError()};
    }(environment(std::move(store))));
  }

  test::TempDir dir_;
};

TEST_F(AppServicesTest, FirstStartCreatesTheDeviceIdentityAndLaterStartsKeepIt) {
  // Both starts share this one store file, so the second start reads back the device id the first
  // one wrote instead of creating a new one.
  const auto storeFile = dir_ / "Quillmere" / "secure_store.json";
  const auto [first, firstError] = startAndWait(std::make_shared<FileSecureStore>(storeFile));
  ASSERT_TRUE(first);
  EXPECT_TRUE(isLowerUuidV4(*first));
  EXPECT_FALSE(firstError);

  const auto [second, secondError] = startAndWait(std::make_shared<FileSecureStore>(storeFile));
  EXPECT_EQ(second, first);
  EXPECT_FALSE(secondError);
}

TEST_F(AppServicesTest, InitialisationCreatesTheSyncEngineForThisDevice) {
  auto store = std::make_shared<test::FakeSecureStore>();
  run([](AppEnvironment env) -> asio::awaitable<void> {
    auto services = AppServices::create(std::move(env));
    EXPECT_EQ(services->engine(), nullptr) << "null until initialisation has created it";
    co_await waitUntil(*services, [&] { return services->initialized(); });
    EXPECT_NE(services->engine(), nullptr);
    // Guarded so that a null engine only fails the EXPECT_NE above instead of crashing here.
    if (services->engine()) EXPECT_EQ(services->engine()->deviceId(), services->deviceId());
  }(environment(store)));
}

TEST_F(AppServicesTest, AFailingStepStillEndsInitialisationWithTheFixedMessage) {
  auto store = std::make_shared<test::FakeSecureStore>();
  // A failing device_id key does not throw out of the container; initialisation ends and reports
  // kInitFailedMessage as its error.
  store->failingKeys.insert("device_id");
  const auto [deviceId, error] = startAndWait(store);
  EXPECT_EQ(error, std::string(kInitFailedMessage));
}

TEST_F(AppServicesTest, InitialisationWarmsUpTheCryptoServiceAndIgnoresItsFailures) {
  auto store = std::make_shared<test::FakeSecureStore>();
  // The crypto warm-up reads warmup_check. Making that key fail must still leave a device id and
  // no error, while the operations log shows the read was attempted.
  store->failingKeys.insert("warmup_check");
  const auto [deviceId, error] = startAndWait(store);
  EXPECT_TRUE(deviceId);
  EXPECT_FALSE(error);
  EXPECT_NE(std::find(store->operations.begin(), store->operations.end(), "read warmup_check"), store->operations.end());
}

TEST_F(AppServicesTest, StartupReadsThePasslockFlag) {
  // Only the exact lower-case text true enables the passlock: TRUE and 1 both read as false.
  for (const auto& [stored, locked] : std::vector<std::pair<std::string, bool>>{{"true", true}, {"TRUE", false}, {"1", false}}) {
    auto store = std::make_shared<test::FakeSecureStore>();
    store->values["qm_passlock_enabled"] = stored;
    const bool passlock = run([](AppEnvironment env) -> asio::awaitable<bool> {
      auto started = co_await startApplication(std::move(env));
      co_await waitUntil(*started.services, [&] { return started.services->initialized(); });
      co_return started.passlockEnabled;
    }(environment(store)));
    EXPECT_EQ(passlock, locked) << stored;
  }
}

TEST_F(AppServicesTest, StartupPreparesTheVaultDriverAndInitialisationWarmsTheVault) {
  LogCapture log;
  auto store = std::make_shared<test::FakeSecureStore>();
  run([](AppEnvironment env) -> asio::awaitable<void> {
    auto started = co_await startApplication(std::move(env));
    co_await waitUntil(*started.services, [&] { return started.services->initialized(); });
    EXPECT_FALSE(started.services->initError());
  }(environment(store)));
  const auto lines = log.lines();
  // Both iterators point into the same vector, so EXPECT_LT below checks that the driver line was
  // logged before the warm-up line.
  const auto driver = std::find(lines.begin(), lines.end(), "PlatformInit: Initializing FFI database factory...");
  const auto warm = std::find(lines.begin(), lines.end(), "DatabaseService: Warmup complete.");
  ASSERT_NE(driver, lines.end());
  ASSERT_NE(warm, lines.end());
  EXPECT_LT(driver, warm);
  // Warming the vault creates its database file under the data directory and stores its key in the
  // secure store under vault_database_key.
  EXPECT_TRUE(std::filesystem::exists(dir_ / ".quillmere" / "quillmere_vault.db"));
  EXPECT_TRUE(store->values.contains("vault_database_key"));
}

// Closed at once: the key derivations of initialisation run on the worker and vault threads,
// which nobody would join after the loop halts, so finish() returns only once they are done, and
// nothing is started that nobody would stop.
TEST_F(AppServicesTest, FinishingWhileInitialisingWaitsForItsStepsAndStartsNoEngine) {
  LogCapture log;
  auto store = std::make_shared<test::FakeSecureStore>();
  run([](AppEnvironment env) -> asio::awaitable<void> {
    auto services = AppServices::create(std::move(env));
    // Awaited at once, with no wait for initialised first; finish() itself must leave the
    // container initialised, without error and without an engine.
    co_await services->finish();
    EXPECT_TRUE(services->initialized());
    EXPECT_FALSE(services->initError());
    EXPECT_EQ(services->engine(), nullptr);
  }(environment(store)));
  // Checked after run has returned, so the line must have been logged before finish() completed.
  EXPECT_TRUE(log.contains("DatabaseService: Warmup complete.")) << "the vault's key derivation had ended";
}

TEST_F(AppServicesTest, AVaultThatCannotOpenDoesNotFailInitialisation) {
  auto store = std::make_shared<test::FakeSecureStore>();
  // A failing vault_database_key keeps the vault from opening, yet initialisation still yields a
  // device id and no error.
  store->failingKeys.insert("vault_database_key");
  const auto [deviceId, error] = startAndWait(store);
  EXPECT_TRUE(deviceId);
  EXPECT_FALSE(error);
}

// Before the first-run network choice nothing may connect: the gate installed at start-up is
// direct and refuses every attempt, and the container receives that same gate.
TEST_F(AppServicesTest, StartUpInstallsTheGateThatRefusesUntilTheNetworkChoice) {
  auto store = std::make_shared<test::FakeSecureStore>();
  const auto refusal = run([](AppEnvironment env) -> asio::awaitable<std::string> {
    auto started = co_await startApplication(std::move(env));
    // A proxyPort of 0 is the direct configuration the comment above describes.
    EXPECT_EQ(started.gate->current()->proxyPort, 0);
    // Compares the shared pointers, so the container holds the very gate object startApplication
    // returned, not a copy.
    EXPECT_EQ(started.services->environment().gate, started.gate);
    std::string message;
    try {
      (void)co_await started.gate->openConnection("https", "127.0.0.1", 9);
    } catch (const GateRefusal& e) {
      message = e.what();
    }
    // Waits for initialised before returning, so the container's start-up finishes inside run.
    co_await waitUntil(*started.services, [&] { return started.services->initialized(); });
    co_return message;
  }(environment(store)));
  EXPECT_EQ(refusal, "TOR SECURITY: Awaiting user Tor choice confirmation");
}

TEST_F(AppServicesTest, UnreadableStoreIsAStartupCrash) {
  auto store = std::make_shared<test::FakeSecureStore>();
  // A failing read of the offline-mode key escapes startApplication as SecureStoreError. This
  // differs from failures during initialisation, which end as an error message.
  store->failingKeys.insert("qm_offline_mode_enabled");
  EXPECT_THROW(run(startApplication(environment(store))), SecureStoreError);

  LogCapture capture;
  // reportStartupCrash returns the user-facing text and logs a separate crash line prefixed for
  // start-up.
  EXPECT_EQ(reportStartupCrash(std::runtime_error("disk gone")), "Fatal Error: disk gone");
  EXPECT_TRUE(capture.contains("Main: CRASH DURING STARTUP: disk gone"));
}

}  // namespace
}  // namespace qm
