#include "relay/SyncService.h"

#include <gtest/gtest.h>

#include "relay/RateLimitService.h"
#include "util/Log.h"
#include "support/RelayFixture.h"
#include "support/network/MicrosocksProcess.h"
#include "util/Uuid.h"

namespace qm {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using test::RelayDevice;

class SendAndTorRelayTest : public test::RelayFixture {
 protected:
  ~SendAndTorRelayTest() override {
    call([this] { rateLimit_.reset(); });
  }
  RelayDevice& device(const RelayDevice::Options& options = {}) { return addDevice(options); }
  // The last incoming item of this type, read on the loop.
  static json lastOfType(const RelayDevice& d, const std::string& type) {
    for (auto it = d.incoming.rbegin(); it != d.incoming.rend(); ++it) {
      if (it->value("type", "") == type) return *it;
    }
    return nullptr;
  }
  SendOptions to(const std::string& room, const std::string& secret) {
    SendOptions options;
    options.room = room;
    options.secret = secret;
    return options;
  }

  std::unique_ptr<RateLimitService> rateLimit_;
};

TEST_F(SendAndTorRelayTest, PushesAreAckedLocallyAndRefusalsBecomeFeedItems) {
  RelayDevice& host = device();
  const std::string room = newUuidV4();
  const std::string secret = "secret-" + newUuidV4();
  run(host.sync->publishRoom(room, secret));

  // A pushed entry goes out as an "event" and is acknowledged locally with its sequence number.
  const std::string entryId = newUuidV4();
  SendOptions push = to(room, secret);
  push.sequenceNumber = 7;
  ASSERT_TRUE(run(host.sync->sendEnvelope(json{{"type", "push"}, {"event", {{"id", entryId}, {"ciphertext", "c"}}}}, push)));
  ASSERT_TRUE(eventually([&] { return !lastOfType(host, "ack").is_null(); }));
  const json ack = call([&] { return lastOfType(host, "ack"); });
  EXPECT_EQ(ack["id"], entryId);
  EXPECT_EQ(ack["server_seq"], 7);
  EXPECT_EQ(ack["room_id"], room);

  // Wrong credentials, then a room the relay does not know: access is lost, revoked the second time.
  EXPECT_FALSE(run(host.sync->sendEnvelope(json{{"type", "receipt"}}, to(room, "another-secret"))));
  ASSERT_TRUE(eventually([&] { return !lastOfType(host, "unauthorized").is_null(); }));
  EXPECT_EQ(call([&] { return lastOfType(host, "unauthorized"); })["is_revoked"], false);
  const std::string goneRoom = newUuidV4();
  EXPECT_FALSE(run(host.sync->sendEnvelope(json{{"type", "receipt"}}, to(goneRoom, secret))));
  ASSERT_TRUE(eventually([&] { return lastOfType(host, "unauthorized")["room_id"] == goneRoom; }));
  EXPECT_EQ(call([&] { return lastOfType(host, "unauthorized"); })["is_revoked"], true);

  // A rate refusal reaches the error feed and becomes a cooldown of that room.
  call([&] { rateLimit_ = std::make_unique<RateLimitService>(executor(), host.sync->errors(), SystemClock::instance(), Timings{}); });
  test::relaySql("update qm_private.relay_settings set value = '1' where key = 'message_rate_limit'");
  bool refused = false;
  for (int i = 0; i < 3 && !refused; ++i) refused = !run(host.sync->sendEnvelope(json{{"type", "receipt"}}, to(room, secret)));
  test::relaySql("update qm_private.relay_settings set value = '300' where key = 'message_rate_limit'");
  ASSERT_TRUE(refused);
  ASSERT_TRUE(eventually([&] { return !host.errors.empty(); }));
  const RelayErrorItem error = call([&] { return host.errors.back(); });
  EXPECT_EQ(error.roomId, room);
  EXPECT_NE(error.error.find("QM_RATE_LIMIT"), std::string::npos) << error.error;
  EXPECT_TRUE(eventually([&] { return rateLimit_->isCoolingDown(room); }));
  EXPECT_GT(call([&] { return rateLimit_->remainingSeconds(room); }), 0);
}

// Failures that are neither a limit nor lost access reach no feed, but they are not lost: the
// log says what happened. A refusal by the gate is never read for the relay's codes.
TEST_F(SendAndTorRelayTest, OtherSendFailuresAreLoggedAndReachNoFeed) {
  RelayDevice& host = device();
  const std::string room = newUuidV4();
  const std::string secret = "secret-" + newUuidV4();
  run(host.sync->publishRoom(room, secret));
  LogCapture log;

  // Larger than the relay takes in one request: refused with 413.
  const json huge = {{"type", "receipt"}, {"padding", std::string(1100 * 1024, 'p')}};
  EXPECT_FALSE(run(host.sync->sendEnvelope(huge, to(room, secret))));
  EXPECT_TRUE(log.contains("SyncService: Send failed for " + room + ": "));

  // Refused by the gate before anything leaves the machine.
  log.clear();
  call([&] { host.store->values["qm_offline_mode_enabled"] = "true"; });
  EXPECT_FALSE(run(host.sync->sendEnvelope(json{{"type", "receipt"}}, to(room, secret))));
  EXPECT_TRUE(log.contains("SyncService: Send failed for " + room + ": "));

  call([] {});  // a feed item would have been posted before this
  EXPECT_TRUE(call([&] { return host.errors.empty() && lastOfType(host, "unauthorized").is_null(); }));
}

TEST_F(SendAndTorRelayTest, TorModeReachesTheRelayOnlyThroughTheProxyByName) {
  test::MicrosocksProcess proxy;
  const std::string relayTarget = "localhost:" + std::to_string(test::relayPort());
  RelayDevice::Options options;
  options.relayUrl = "http://" + relayTarget;
  options.torSocksPort = proxy.port();
  RelayDevice& host = device(options);

  run(host.sync->ensureSignIn());
  ASSERT_TRUE(call([&] { return host.relay->signedIn(); }));
  const std::string room = newUuidV4();
  const std::string secret = "tor-secret-" + newUuidV4();
  ASSERT_TRUE(run(host.sync->connect(room, host.store->values.at("device_id"), std::nullopt, secret)));
  run(host.sync->publishRoom(room, secret));

  // The sign-in and procedure connection and the realtime socket: each one through the proxy,
  // which was given the relay's name to resolve, never an address.
  const auto targets = proxy.connectedTargets();
  ASSERT_GE(targets.size(), 2u);
  for (const auto& target : targets) EXPECT_EQ(target, relayTarget);
}

TEST_F(SendAndTorRelayTest, TorStartingClosesTheChannelAndHoldsReconnects) {
  RelayDevice& host = device();
  const std::string room = newUuidV4();
  const std::string secret = "secret-" + newUuidV4();
  ASSERT_TRUE(run(host.sync->connect(room, host.store->values.at("device_id"), std::nullopt, secret)));

  call([&] {
    TorSnapshot starting;
    starting.state = TorState::starting;
    starting.progress = 10;
    host.tor->update(starting);
  });
  ASSERT_TRUE(eventually([&] { return host.sync->state() == SyncConnectionState::disconnected; }));
  call([&] { host.sync->reconnect(true); });
  std::this_thread::sleep_for(500ms);  // proves that no reconnect follows
  EXPECT_EQ(call([&] { return host.sync->state(); }), SyncConnectionState::disconnected)
      << "no reconnect while Tor is starting";

  call([&] { host.tor->update(TorSnapshot{}); });  // disabled again: direct connections allowed
  call([&] { host.sync->reconnect(true); });
  EXPECT_TRUE(eventually([&] { return host.sync->isConnectedTo(room); }));
}

}  // namespace
}  // namespace qm
