// The client against a relay (or anything posing as one on the way) that answers with JSON nested
// far deeper than any real reply: every document is refused before anything is built from it,
// and the client goes on working. Copying or printing such a value used to crash the process.
#include "relay/SyncService.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "crypto/EnvelopeSignature.h"
#include "crypto/RelayCredentials.h"
#include "relay/RelayError.h"
#include "support/LoopTest.h"
#include "support/RelayDevice.h"
#include "support/network/LoopbackServer.h"
#include "util/Uuid.h"

namespace qm {
namespace {

using json = nlohmann::json;
using test::LoopbackServer;
using test::ServerReply;
using test::ServerRequest;

const std::string kDeep = std::string(250000, '[') + std::string(250000, ']');

class HostileRelayTest : public test::LoopTest {
 protected:
  HostileRelayTest()
      : server_([this](const ServerRequest& request) { return answer(request); }) {
    Timings timings;
    timings.channelJoinTimeout = std::chrono::seconds(3);
    timings.connectWatchdog = std::chrono::seconds(5);
    device_ = call([&] {
      return std::make_unique<test::RelayDevice>(
          executor(), test::RelayDevice::Options{.timings = timings, .relayUrl = server_.url("http", "127.0.0.1", "")});
    });
  }
  ~HostileRelayTest() override {
    haltAfter([this] { device_.reset(); });
  }

  std::string topic() const {
    std::string name = "room_" + room_;
    std::replace(name.begin(), name.end(), '-', '_');
    return "realtime:" + name + "_" + crypto::relayAuth(secret_).substr(0, 16);
  }
  std::string frame(const std::string& event, const std::string& payloadJson, const char* ref = "null") const {
    return R"({"topic":)" + json(topic()).dump() + R"(,"event":")" + event + R"(","ref":)" + ref +
           R"(,"join_ref":)" + ref + R"(,"payload":)" + payloadJson + "}";
  }
  std::string directMessage(const std::string& envelopeJson) const {
    return frame("broadcast", R"({"type":"broadcast","event":"direct_msg","payload":{"device_id":"peer","room_id":)" +
                                  json(room_).dump() + R"(,"payload":)" + envelopeJson + "}}");
  }

  ServerReply answer(const ServerRequest& request) {
    if (request.webSocketUpgrade) {
      ServerReply reply = ServerReply::of(ServerReply::Action::acceptWebSocket);
      const json binding = {{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"},
                            {"filter", "room_id=eq." + room_}, {"id", 1}};
      json envelope = {{"type", "event"}, {"id", validId_}, {"event", {{"text", "still here"}}}};
      envelope["sig"] = crypto::signEnvelope(envelope, secret_);
      reply.messages = {
          frame("phx_reply", json{{"status", "ok"}, {"response", {{"postgres_changes", {binding}}}}}.dump(), R"("1")"),
          frame("broadcast", kDeep),                       // a frame nested too deep
          directMessage(R"({"type":"event","x":)" + kDeep + "}"),  // an envelope nested too deep
          directMessage(json(R"({"type":"event","x":)" + kDeep + "}").dump()),  // the same, sent as text
          directMessage(envelope.dump()),
      };
      return reply;
    }
    if (request.target.find("/rpc/publish_room") != std::string::npos) return ServerReply::text("", 204);
    if (request.target.find("/rpc/unregister_server_room") != std::string::npos) {
      return ServerReply::text(R"({"code":"P0001","message":)" + kDeep + "}", 400);
    }
    return ServerReply::text(kDeep, 200);  // sign-up, access checks, pulls, anything else
  }

  std::string room_ = newUuidV4();
  std::string secret_ = "hostile-secret-" + newUuidV4();
  std::string validId_ = newUuidV4();
  LoopbackServer server_;
  std::unique_ptr<test::RelayDevice> device_;
};

TEST_F(HostileRelayTest, RepliesAndFramesNestedTooDeepAreRefusedAndTheClientGoesOn) {
  test::RelayDevice& d = *device_;
  // Replies: a success nested too deep is no result, an error nested too deep still an error.
  run(d.sync->ensureSignIn());  // logged and ignored
  EXPECT_FALSE(call([&] { return d.relay->signedIn(); }));
  EXPECT_THROW(run(d.sync->checkAccess(room_, std::nullopt, secret_)), RelayError);
  EXPECT_THROW(run(d.sync->unregisterRoom(room_, secret_)), RelayError);

  // Realtime: the deep frame and envelopes are dropped; the signed envelope after them arrives.
  const std::string deviceId = call([&] { return d.store->values.at("device_id"); });
  ASSERT_TRUE(run(d.sync->connect(room_, deviceId, std::nullopt, secret_)));
  EXPECT_TRUE(eventually([&] { return d.incoming.size() == 1; }));
  EXPECT_EQ(call([&] { return d.incoming.front().value("id", json()); }), validId_);
}

}  // namespace
}  // namespace qm
