// The Tor service driving a real installation's transport against the relay. A SOCKS5 server
// (microsocks) on loopback stands in for the SOCKS port of a bootstrapped Tor client.
#include "network/tor/TorService.h"

#include <gtest/gtest.h>

#include <thread>

#include "settings/SettingsKeys.h"
#include "support/RelayFixture.h"
#include "support/network/FakeTorClient.h"
#include "support/network/LoopbackServer.h"
#include "support/network/MicrosocksProcess.h"
#include "util/Spawn.h"
#include "util/Uuid.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

class TorServiceRelayTest : public test::RelayFixture {
 protected:
  ~TorServiceRelayTest() override {
    call([this] {
      service_.reset();
      client_.reset();
    });
  }

  std::shared_ptr<test::FakeTorClient> client_;
  std::shared_ptr<TorService> service_;
};

TEST_F(TorServiceRelayTest, StartingDropsTheChannelAndBootstrappedReconnectsOnceThroughTor) {
  test::MicrosocksProcess proxy;
  test::LoopbackServer echo([](const test::ServerRequest&) { return test::ServerReply::text("203.0.113.7"); });
  const std::string relayTarget = "localhost:" + std::to_string(test::relayPort());
  test::RelayDevice::Options options;
  options.relayUrl = "http://" + relayTarget;
  test::RelayDevice& host = addDevice(options);

  // Connected directly first; then the user chooses Tor.
  const std::string room = newUuidV4();
  const std::string secret = "tor-secret-" + newUuidV4();
  ASSERT_TRUE(run(host.sync->connect(room, host.store->values.at("device_id"), std::nullopt, secret)));
  ASSERT_TRUE(proxy.connectedTargets().empty());
  call([&] {
    host.store->values[std::string(keys::kTorEnabled)] = "true";
    client_ = std::make_shared<test::FakeTorClient>();
    client_->portToReport = proxy.port();
    client_->bootstrapOnEnable = false;
    TorService::Setup setup;
    setup.executor = executor();
    setup.status = host.tor;
    setup.gate = host.gate;
    setup.secureStore = host.store;
    setup.client = client_;
    setup.exitEchoUrls = {echo.url("http", "localhost", "/")};
    service_ = TorService::create(std::move(setup));
  });

  auto started = std::make_shared<std::optional<bool>>();
  call([&] {
    spawnDetached(executor(), [](std::shared_ptr<TorService> s, std::shared_ptr<std::optional<bool>> out)
                                  -> boost::asio::awaitable<void> { *out = co_await s->start(); }(service_, started),
                  "test: Tor start");
  });
  // Starting: the channel is dropped and relay calls are refused locally.
  ASSERT_TRUE(eventually([&] { return host.sync->state() == SyncConnectionState::disconnected; }));
  try {
    run(host.sync->publishRoom(room, secret));
    FAIL() << "a relay call went out while Tor was starting";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("TOR FAIL-CLOSED: Tor Bootstrapping 50%"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(proxy.connectedTargets().empty());

  const std::size_t statesBefore = call([&] { return host.states.size(); });
  call([&] { client_->setBootstrapped(true); });
  ASSERT_TRUE(eventually([&] { return started->has_value(); }));
  EXPECT_TRUE(**started);
  ASSERT_TRUE(eventually([&] { return host.sync->isConnectedTo(room); }, 15s));
  // The exit address arrives through Tor too, as one more change of the Tor state.
  ASSERT_TRUE(eventually([&] { return host.tor->exitIp() == std::optional<std::string>("203.0.113.7"); }));
  run(host.sync->publishRoom(room, secret));

  // One reconnect: no later change of the Tor state (the exit address) tears the channel down.
  std::this_thread::sleep_for(500ms);  // proves that no second reconnect follows
  const auto after = call([&] {
    return std::vector<SyncConnectionState>(host.states.begin() + static_cast<std::ptrdiff_t>(statesBefore),
                                            host.states.end());
  });
  EXPECT_EQ(std::count(after.begin(), after.end(), SyncConnectionState::connected), 1);
  EXPECT_EQ(after.back(), SyncConnectionState::connected);

  // Everything after the start went through the proxy, which was given names only.
  const auto targets = proxy.connectedTargets();
  ASSERT_GE(targets.size(), 2u);
  for (const auto& target : targets) {
    EXPECT_TRUE(target == relayTarget || target == "localhost:" + std::to_string(echo.port())) << target;
  }
}

}  // namespace
}  // namespace qm
