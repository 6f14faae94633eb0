/*
 * Runs the duress wipe against the test relay and checks both the relay side and the local files.
 * WipeInstallation builds the profile paths, a file-backed secure store and an AppEnvironment
 * under one temporary root, and records the process exit code instead of exiting. The first test
 * starts through startApplication, publishes a room and triggers the wipe with the decoy PIN. The
 * second wires the relay client by hand to a loopback server that never answers, to bound how long
 * the wipe waits. The fixture's destructor drops the state holders before the services they were
 * built from.
 */
#include "protection/PowerWipe.h"

#include <chrono>

#include <gtest/gtest.h>

#include "app/AppStartup.h"
#include "app/StateHolders.h"
#include "network/HttpClient.h"
#include "network/WebSocketClient.h"
#include "platform/FileSecureStore.h"
#include "support/QuickWipeTimings.h"
#include "support/RelayFixture.h"
#include "support/TempDir.h"
#include "support/network/LoopbackAcceptor.h"
#include "support/network/NetworkFakes.h"
#include "util/Uuid.h"
#include "util/WaitUntil.h"

namespace qm {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One installation in a temporary profile that has chosen direct connections, with its
// process exit recorded instead of taken.
class WipeInstallation {
 public:
  // The members are built in declaration order, so paths_ and store_ already exist when
  // environment_ takes them; reordering the fields would hand the environment unbuilt objects.
  WipeInstallation(asio::any_io_executor executor, const fs::path& root, Timings timings)
      : paths_(root / "home", root / "data"),
        store_(std::make_shared<FileSecureStore>(*paths_.secureStoreFile())),
        environment_{executor, paths_, store_, timings} {
    environment_.connectivity = std::make_shared<test::FakeConnectivityMonitor>(executor);
    // Captures this, so the installation must outlive every service that can call exitProcess;
    // both tests keep it on the stack for the whole test.
    environment_.exitProcess = [this](int code) { exitCodes.push_back(code); };
  }

  const Paths& paths() const { return paths_; }
  AppEnvironment& environment() { return environment_; }
  std::shared_ptr<FileSecureStore> store() const { return store_; }

  std::vector<int> exitCodes;  // on the loop

 private:
  Paths paths_;
  std::shared_ptr<FileSecureStore> store_;
  AppEnvironment environment_;
};

class PowerWipeRelayTest : public test::RelayFixture {
 protected:
  // Holders are reset before the services, inside haltWithDevices, because they were made from
  // started_.services.
  ~PowerWipeRelayTest() override {
    haltWithDevices([this] {
      holders_.reset();
      started_ = StartedApp{};
    });
  }

  // The order matters: the network choice is saved before startup reads settings, initialization
  // is awaited, and only then are holders built on the loop.
  AppServices& start(WipeInstallation& installation) {
    run([](std::shared_ptr<FileSecureStore> store) -> asio::awaitable<void> {
      SettingsStore settings(store, Timings{});
      co_await settings.saveNetworkChoice(false);
    }(installation.store()));
    started_ = run(startApplication(installation.environment()));
    run([](AppServices& services) -> asio::awaitable<void> {
      co_await waitUntil(services, [&] { return services.initialized(); });
    }(*started_.services));
    EXPECT_FALSE(started_.services->initError());
    call([this] {
      holders_ = std::make_unique<StateHolders>(StateHolders::Setup{started_.services, false, 1000});
    });
    return *started_.services;
  }

  test::TempDir dir_;
  StartedApp started_;
  std::unique_ptr<StateHolders> holders_;
};

TEST_F(PowerWipeRelayTest, TheDecoyPinErasesTheInstallationAndTheRelayForgetsItsQuotaId) {
  WipeInstallation installation(executor(), dir_.path(), test::quickWipeTimings());
  AppServices& services = start(installation);
  // An absent quota id becomes "", which isLowerUuidV4 rejects, so the test stops before
  // publishing.
  const std::string quota = call([&] { return services.sync().quotaId().value_or(""); });
  ASSERT_TRUE(isLowerUuidV4(quota));

  // A published room of this installation: the relay links it to the quota id.
  Room room;
  room.id = newUuidV4();
  room.name = "Garden";
  room.roomKeyRef = "master_secret_" + newUuidV4();
  room.relaySecret = "relay-secret-" + newUuidV4();
  room.status = std::string(room_status::kWaitingForPair);
  run(services.database().saveRoom(room));
  run(services.sync().publishRoom(room.id, room.relaySecret));
  // The same count is run before and after the wipe: "1" once the room is published, "0" once the
  // relay has dropped the quota id.
  const std::string members = "select count(*) from qm_private.room_members where quota_id = '" + quota + "'";
  ASSERT_EQ(test::relayQuery(members), "1");

  SettingsProvider& settings = holders_->settings();
  run(settings.enablePasslock("111111"));
  // 111111 is the normal passlock and 999999 the plus PIN; verifying the plus PIN is what sets
  // duressTriggered and starts the wipe.
  run(settings.enablePasslockPlus("999999"));
  EXPECT_TRUE(run(settings.verifyPin("999999")));
  EXPECT_TRUE(settings.duressTriggered());
  // The wipe ends by calling exitProcess, so a recorded code marks its end; 20 s is only an upper
  // bound for the wait.
  ASSERT_TRUE(eventually([&] { return !installation.exitCodes.empty(); }, 20s));

  EXPECT_EQ(call([&] { return installation.exitCodes; }), std::vector<int>{0});
  EXPECT_EQ(services.powerWipe()->report().server, ServerPurge::purged);
  EXPECT_EQ(test::relayQuery(members), "0");
  EXPECT_FALSE(fs::exists(installation.paths().vaultFolder()));
  EXPECT_FALSE(fs::exists(*installation.paths().appFolder()));
}

// A relay that accepts the connection and never answers holds the wipe up for the wait limit,
// not for the relay call's own limits.
TEST_F(PowerWipeRelayTest, ARelayThatNeverAnswersDelaysTheWipeByAtMostTheLimit) {
  test::LoopbackAcceptor silent;
  // Moving the socket into the coroutine frame and waiting forever keeps the connection open with
  // no reply, so the client only ever sees silence.
  silent.start([&silent](asio::ip::tcp::socket socket, std::size_t) -> asio::awaitable<void> {
    auto keep = std::move(socket);
    co_await silent.waitForever();
  });

  Timings timings = test::quickWipeTimings();
  timings.wipeServerIdentityLimit = 400ms;
  WipeInstallation installation(executor(), dir_.path(), timings);
  AppEnvironment& environment = installation.environment();
  // The environment is assembled by hand here so the relay URL can point at the silent acceptor's
  // port.
  environment.tor = std::make_shared<TorStatus>();
  environment.gate = NetworkGate::create({installation.store(), environment.tor, std::make_shared<TlsTrust>(), timings, {}});
  RelayConfig config = RelayConfig::fromBuildAndEnvironment();
  config.url = "http://127.0.0.1:" + std::to_string(silent.port());
  environment.relay = std::make_shared<RelayClient>(config, std::make_shared<HttpClient>(environment.gate),
                                                    std::make_shared<WebSocketClient>(environment.gate),
                                                    installation.store(), SystemClock::instance());
  run(SettingsStore(installation.store(), timings).saveNetworkChoice(false));
  AppServices& services = *call([&] {
    started_.services = AppServices::create(environment);
    return started_.services.get();
  });
  run([](AppServices& s) -> asio::awaitable<void> { co_await waitUntil(s, [&] { return s.initialized(); }); }(services));
  Room room;
  room.id = newUuidV4();
  room.name = "Garden";
  room.roomKeyRef = "master_secret_" + newUuidV4();
  // A stored room with a relay secret gives the wipe relay work to do.
  room.relaySecret = "relay-secret";
  run(services.database().saveRoom(room));

  const auto began = std::chrono::steady_clock::now();
  run(services.powerWipe()->runDuressWipe());
  const auto took = std::chrono::steady_clock::now() - began;

  EXPECT_GE(silent.accepted(), 1u) << "the relay was asked";
  EXPECT_TRUE(services.powerWipe()->report().serverTimedOut);
  // At least 400 ms shows the wipe waited out wipeServerIdentityLimit; under 3 s shows it did not
  // wait for the relay call's own timeouts.
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 3s) << "waited " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(call([&] { return installation.exitCodes; }), std::vector<int>{0});
  EXPECT_FALSE(fs::exists(installation.paths().vaultFolder()));
}

}  // namespace
}  // namespace qm
