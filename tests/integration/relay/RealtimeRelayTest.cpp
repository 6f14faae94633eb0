#include "relay/SyncService.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "crypto/EnvelopeSignature.h"
#include "support/RelayFixture.h"
#include "util/Uuid.h"

namespace qm {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using test::RelayDevice;

// Short waits so that back-off and heartbeats happen within a test.
Timings quickTimings() {
  Timings t;
  t.reconnectBackoffUnit = 50ms;  // 100, 100, 200, 400, 800 ms, then the cap
  t.reconnectBackoffCap = 1s;
  t.heartbeatInterval = 300ms;
  t.pongWait = 5s;
  t.connectWatchdog = 3s;
  t.phoenixHeartbeat = 1s;
  t.channelJoinTimeout = 3s;
  return t;
}

class RealtimeRelayTest : public test::RelayFixture {
 protected:
  RelayDevice& device(Timings timings = quickTimings()) { return addDevice({.timings = timings}); }
  // Host and guest share a room through a real invite and both open its channel.
  void pairAndConnect(RelayDevice& host, RelayDevice& guest) {
    const std::string code = "RTRT-RTRT-" + newUuidV4().substr(0, 4);
    ASSERT_TRUE(run(host.sync->createInvite(code, room_, json::object(), json::object(), secret_)));
    ASSERT_TRUE(run(guest.sync->joinRoom(code)));
    for (RelayDevice* d : {&host, &guest}) {
      const std::string deviceId = d->store->values.at("device_id");
      ASSERT_TRUE(run(d->sync->connect(room_, deviceId, std::nullopt, secret_)));
      EXPECT_TRUE(call([&] { return d->sync->isConnectedTo(room_); }));
    }
  }
  // How many items with this id a device passed on; read it on the loop (inside call()).
  static std::size_t withId(const RelayDevice& d, const std::string& id) {
    return static_cast<std::size_t>(std::count_if(d.incoming.begin(), d.incoming.end(),
                                                  [&](const json& item) { return item.value("id", json()) == id; }));
  }
  std::size_t countWithId(RelayDevice& d, const std::string& id) {
    return call([&] { return withId(d, id); });
  }

  std::string room_ = newUuidV4();
  std::string secret_ = "realtime-secret-" + newUuidV4();
};

TEST_F(RealtimeRelayTest, PeersReceiveEachOthersMessagesOnceAndDropForgeries) {
  RelayDevice& host = device();
  RelayDevice& guest = device();
  pairAndConnect(host, guest);

  // A row and its live mirror carry one id: the peer passes it on once.
  const std::string fromHost = newUuidV4();
  ASSERT_TRUE(run(host.sync->sendEnvelope(json{{"type", "receipt"}, {"id", fromHost}, {"ids", {"a"}}})));
  const std::string fromGuest = newUuidV4();
  ASSERT_TRUE(run(guest.sync->sendEnvelope(json{{"type", "receipt"}, {"id", fromGuest}, {"ids", {"b"}}})));
  ASSERT_TRUE(eventually([&] { return withId(guest, fromHost) == 1 && withId(host, fromGuest) == 1; }));
  std::this_thread::sleep_for(500ms);  // proves that no duplicate follows
  EXPECT_EQ(countWithId(guest, fromHost), 1u);
  EXPECT_EQ(countWithId(host, fromGuest), 1u);
  EXPECT_EQ(countWithId(host, fromHost), 0u) << "own messages are not echoed";
  const json received = call([&] {
    for (const auto& item : guest.incoming) {
      if (item.value("id", json()) == fromHost) return item;
    }
    return json();
  });
  EXPECT_EQ(received["_sender_id"], call([&] { return *host.sync->maskedDeviceId(); }));

  // A broadcast signed under another secret is dropped; the same one signed right passes.
  json forged = {{"type", "receipt"}, {"id", newUuidV4()}};
  forged["sig"] = crypto::signEnvelope(forged, "not-the-room-secret");
  json genuine = {{"type", "receipt"}, {"id", newUuidV4()}};
  genuine["sig"] = crypto::signEnvelope(genuine, secret_);
  const std::string hostMask = call([&] { return *host.sync->maskedDeviceId(); });
  for (const json& envelope : {forged, genuine}) {
    const json mirror = {{"device_id", hostMask}, {"room_id", room_}, {"payload", envelope}};
    run(host.sync->broadcast("direct_msg", mirror));
  }
  ASSERT_TRUE(eventually([&] { return withId(guest, genuine["id"]) == 1; }));
  EXPECT_EQ(countWithId(guest, forged["id"]), 0u);
}

TEST_F(RealtimeRelayTest, PingsArePassedOnAtMostOnceEveryTwoSecondsPerSender) {
  RelayDevice& host = device();
  RelayDevice& guest = device();
  pairAndConnect(host, guest);
  // The host pings every 300 ms; once the guest has passed one on, it passes on none of the next
  // four (sent within the two quiet seconds).
  const auto pings = [&] {
    return std::count_if(guest.incoming.begin(), guest.incoming.end(),
                         [](const json& item) { return item.value("type", "") == "ping"; });
  };
  ASSERT_TRUE(eventually([&] { return pings() >= 1; }));
  std::this_thread::sleep_for(1200ms);  // proves that the next pings are held back
  EXPECT_EQ(call(pings), 1);
  const json ping = call([&] {
    for (const auto& item : guest.incoming) {
      if (item.value("type", "") == "ping") return item;
    }
    return json();
  });
  EXPECT_EQ(ping["room_id"], room_);
  EXPECT_EQ(ping["payload"]["type"], "ping");
}

// Starts the gateway again on the port it had, as the relay script started it.
void restartGateway() {
  const char* work = std::getenv("QM_RELAY_WORKDIR");
  const char* gateway = std::getenv("QM_RELAY_GATEWAY");
  const char* url = std::getenv("QUILLMERE_RELAY_URL");
  ASSERT_TRUE(work && gateway && url);
  const std::string port = std::string(url).substr(std::string(url).rfind(':') + 1);
  const std::string dir = work;
  {
    std::ifstream in(dir + "/relay.conf");
    std::ofstream out(dir + "/relay-restart.conf");
    std::string line;
    while (std::getline(in, line)) out << (line.rfind("QUILLMERE_RELAY_PORT=", 0) == 0 ? "QUILLMERE_RELAY_PORT=" + port : line) << '\n';
  }
  const std::string command = std::string(gateway) + " --config " + dir + "/relay-restart.conf --port-file " + dir +
                              "/port-restart >>" + dir + "/gateway.log 2>&1 & echo $! >" + dir + "/gateway.pid";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int i = 0; i < 200 && !std::ifstream(dir + "/port-restart").good(); ++i) std::this_thread::sleep_for(20ms);
}

void killGateway() {
  const char* work = std::getenv("QM_RELAY_WORKDIR");
  ASSERT_TRUE(work);
  std::ifstream in(std::string(work) + "/gateway.pid");
  pid_t pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
}

TEST_F(RealtimeRelayTest, ReconnectsWithBackOffAfterTheRelayDies) {
  RelayDevice& host = device();
  RelayDevice& guest = device();
  pairAndConnect(host, guest);
  call([&] { host.states.clear(); });

  killGateway();
  ASSERT_TRUE(eventually([&] { return host.sync->state() == SyncConnectionState::error; }, 5s));
  // Several failed attempts (100, 100, 200, 400, 800 ms apart) before the relay comes back.
  ASSERT_TRUE(eventually([&] { return std::count(host.states.begin(), host.states.end(), SyncConnectionState::connecting) >= 2; }, 10s));
  restartGateway();
  ASSERT_TRUE(eventually([&] { return host.sync->isConnectedTo(room_); }, 15s));

  const auto states = call([&] { return host.states; });
  ASSERT_FALSE(states.empty());
  // A retry that starts within the 300 ms settle delay hides a pending error; the failed retries
  // against the dead relay show it.
  EXPECT_NE(std::find(states.begin(), states.end(), SyncConnectionState::error), states.end());
  EXPECT_EQ(states.back(), SyncConnectionState::connected);
  EXPECT_GE(std::count(states.begin(), states.end(), SyncConnectionState::connecting), 2)
      << "failed attempts before the relay came back";

  // The channel works again: a new message reaches the guest once it has reconnected too.
  ASSERT_TRUE(eventually([&] { return guest.sync->isConnectedTo(room_); }, 15s));
  const std::string id = newUuidV4();
  ASSERT_TRUE(run(host.sync->sendEnvelope(json{{"type", "receipt"}, {"id", id}})));
  EXPECT_TRUE(eventually([&] { return withId(guest, id) == 1; }));
}

}  // namespace
}  // namespace qm
