// The adapters against the real core objects they follow: each test changes a state holder on
// the core loop and waits (on this, the UI thread) for the view model to show it.
#include "bridge/adapters/NetworkAdapter.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "app/AppServices.h"
#include "bridge/adapters/AppServicesAdapter.h"
#include "bridge/adapters/ConnectionAdapter.h"
#include "bridge/adapters/CooldownAdapter.h"
#include "UiEventually.h"
#include "support/FakeSecureStore.h"
#include "support/TempDir.h"
#include "support/network/ProviderFixture.h"
#include "util/WaitUntil.h"

namespace qm::ui {
namespace {

using namespace std::chrono_literals;

// Adds a NetworkAdapter, created on the core loop over the fixture's provider, that writes into
// status_, which the tests read on the UI thread.
class NetworkAdapterTest : public test::ProviderFixture {
 protected:
  // The adapter is released on the core loop, before status_ and the fixture's loop are destroyed.
  ~NetworkAdapterTest() override {
    call([&] { adapter_.reset(); });
  }
  void attach() {
    // The provider must exist before the adapter is created, since the adapter is built over
    // *provider_.
    createProvider();
    call([&] { adapter_ = NetworkAdapter::create(*provider_, status_, executor()); });
  }

  NetworkStatus status_;
  std::shared_ptr<NetworkAdapter> adapter_;
};

// Disabled Tor does not block. Starting at 50 shows as connecting with progress 50 and blocks, and
// at least one change is reported. Once Tor is bootstrapped, a report of no connection still
// blocks, now through noConnectivity.
TEST_F(NetworkAdapterTest, TheScreensSeeTorStartingAndTheConnectionGoing) {
  attach();
  ASSERT_TRUE(uiEventually([&] { return status_.torState() == QStringLiteral("disabled"); }));
  EXPECT_FALSE(status_.blocked());

  QSignalSpy reports(&status_, &NetworkStatus::changeReported);
  call([&] { tor_->set(TorState::starting, 50); });
  ASSERT_TRUE(uiEventually([&] { return status_.torConnecting(); }));
  EXPECT_EQ(status_.torProgress(), 50);
  EXPECT_TRUE(status_.blocked());
  EXPECT_GE(reports.count(), 1);

  call([&] { tor_->set(TorState::bootstrapped, 100); });
  call([&] { monitor_->report({ConnectionKind::none}); });
  ASSERT_TRUE(uiEventually([&] { return status_.noConnectivity(); }));
  EXPECT_FALSE(status_.torConnecting());
  EXPECT_TRUE(status_.blocked());
}

TEST_F(NetworkAdapterTest, OfflineModeBlocksAndEveryNotificationIsReported) {
  attach();
  ASSERT_TRUE(uiEventually([&] { return status_.torState() == QStringLiteral("disabled"); }));
  QSignalSpy reports(&status_, &NetworkStatus::changeReported);
  // run() waits here until the provider has stored the setting; the view model may still lag,
  // hence uiEventually.
  run(provider_->setOfflineMode(true));
  ASSERT_TRUE(uiEventually([&] { return status_.offlineMode(); }));
  EXPECT_TRUE(status_.blocked());
  EXPECT_GE(reports.count(), 1);
}

// A real service container on a temporary profile, with the adapters that follow it.
class ContainerAdaptersTest : public test::LoopTest {
 protected:
  // The container reads its settings from this fake store, so values put in before start() are
  // what it finds at initialisation.
  ContainerAdaptersTest() {
    store_ = std::make_shared<test::FakeSecureStore>();
    // No relay in these tests: every connection is refused before it is tried.
    store_->values["qm_offline_mode_enabled"] = "true";
  }
  ~ContainerAdaptersTest() override {
    // The container's initialisation finishes its vault and crypto work on their own threads;
    // torn down half-way, that work would complete into a loop that is gone.
    if (services_) {
      // run() blocks this thread until the coroutine on the loop sees services.initialized().
      run([](AppServices& services) -> boost::asio::awaitable<void> {
        co_await waitUntil(services, [&] { return services.initialized(); });
      }(*services_));
    }
    // The adapters are released before the container they follow, all on the loop they were
    // created on.
    call([&] {
      connection_.reset();
      cooldown_.reset();
      app_.reset();
      services_.reset();
    });
  }

  // A 1 ms initialisation delay keeps the tests quick. The container and adapters are built on the
  // loop, then the follow function taken there is handed to the status object on the UI thread.
  void start() {
    Timings timings;
    timings.initializeDelay = 1ms;
    AppEnvironment environment{executor(), Paths(dir_.path(), dir_.path()), store_, timings};
    call([&] {
      provideProcessObjects(environment);
      services_ = AppServices::create(std::move(environment));
      app_ = std::make_unique<AppServicesAdapter>(*services_, appStatus_);
      cooldown_ = CooldownAdapter::create(*services_, cooldownStatus_, executor());
      connection_ = std::make_unique<ConnectionAdapter>(services_->sync(), connectionStatus_);
    });
    cooldownStatus_.setFollow(call([&] { return cooldown_->followFunction(); }));
  }

  test::TempDir dir_;
  std::shared_ptr<test::FakeSecureStore> store_;
  std::shared_ptr<AppServices> services_;
  AppStatus appStatus_;
  CooldownStatus cooldownStatus_;
  ConnectionStatus connectionStatus_;
  std::unique_ptr<AppServicesAdapter> app_;
  std::shared_ptr<CooldownAdapter> cooldown_;
  std::unique_ptr<ConnectionAdapter> connection_;
};

TEST_F(ContainerAdaptersTest, TheWindowSeesInitialisationFinishAndItsFailure) {
  // Making the device_id key fail makes initialisation fail. The window should still see it
  // finish, with the fixed failure message as its error.
  store_->failingKeys.insert("device_id");
  start();
  ASSERT_TRUE(uiEventually([&] { return appStatus_.initialized(); }));
  EXPECT_TRUE(appStatus_.hasInitError());
  EXPECT_EQ(appStatus_.initError(), QString::fromLatin1(kInitFailedMessage.data(), kInitFailedMessage.size()));
}

TEST_F(ContainerAdaptersTest, TheComposerFollowsTheCooldownOfItsOwnRoomOnly) {
  start();
  ASSERT_TRUE(uiEventually([&] { return appStatus_.initialized() && !appStatus_.hasInitError(); }));
  cooldownStatus_.setRoomId(QStringLiteral("room-a"));
  // The cooldown ends 42 s from now. The later bounds of 40 to 42 seconds allow for time passing
  // before the check.
  const std::string until = formatRoomTime(SystemClock::instance().now() + std::chrono::seconds(42));
  call([&] {
    services_->sync().errors().publish(RelayErrorItem{"room-b", "QM_RATE_LIMIT (cooldown_until=" + until + ")"});
  });
  // Room b is first confirmed cooling on the core side. The 50 ms wait then gives a wrongly routed
  // update time to arrive before checking that room a's composer stays unlocked.
  ASSERT_TRUE(uiEventually([&] { return call([&] { return services_->rateLimit()->isCoolingDown("room-b"); }); }));
  QTest::qWait(50);
  EXPECT_FALSE(cooldownStatus_.locked());

  call([&] {
    services_->sync().errors().publish(RelayErrorItem{"room-a", "QM_RATE_LIMIT (cooldown_until=" + until + ")"});
  });
  ASSERT_TRUE(uiEventually([&] { return cooldownStatus_.locked(); }));
  EXPECT_GE(cooldownStatus_.remainingSeconds(), 40);
  EXPECT_LE(cooldownStatus_.remainingSeconds(), 42);

  // Following the other room shows its cooldown at once.
  cooldownStatus_.setRoomId(QStringLiteral("room-b"));
  // Switching rooms clears the lock at once. The other room's cooldown then arrives
  // asynchronously.
  EXPECT_FALSE(cooldownStatus_.locked());
  ASSERT_TRUE(uiEventually([&] { return cooldownStatus_.locked(); }));
}

TEST_F(ContainerAdaptersTest, OnlyTheRoomQuotaRefusalRaisesTheRoomLimitEvent) {
  start();
  QSignalSpy quota(&connectionStatus_, &ConnectionStatus::quotaLimitReached);
  call([&] {
    // A rate-limit refusal with a long-past cooldown and a quota refusal are published together.
    // Exactly one quota signal must follow. The 50 ms wait catches a second, late one.
    services_->sync().errors().publish(RelayErrorItem{"r", "QM_RATE_LIMIT (cooldown_until=2000-01-01T00:00:00Z)"});
    services_->sync().errors().publish(RelayErrorItem{"r", "P0001: QM_QUOTA_LIMIT"});
  });
  ASSERT_TRUE(uiEventually([&] { return quota.count() == 1; }));
  QTest::qWait(50);
  EXPECT_EQ(quota.count(), 1);
  // Offline mode keeps the connection disconnected throughout.
  EXPECT_EQ(connectionStatus_.state(), QStringLiteral("disconnected"));
}

}  // namespace
}  // namespace qm::ui
