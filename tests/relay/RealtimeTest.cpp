// The realtime websocket as stock clients use it: joins gated by room credentials, row
// notifications and broadcasts in both serializers, heartbeats, token updates and revocation.
#include <thread>

#include "server/gateway/Jwt.h"
#include "server/gateway/PhoenixMessage.h"
#include "support/RelayFixture.h"
#include "tests/support/Eventually.h"
#include "util/BoundedJson.h"

namespace qm::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Socket {
  std::unique_ptr<WsClient> ws;
  bool v2 = true;
  std::string topic;
  std::string joinRef = "6";

  std::string frame(const std::string& joinRefValue, const std::string& ref, const std::string& event,
                    const nlohmann::json& payload) const {
    if (v2) return nlohmann::json::array({joinRefValue, ref, topic, event, payload}).dump();
    return nlohmann::json{{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}, {"join_ref", joinRefValue}}
        .dump();
  }
  // `accessToken`: a sign-in's token for the channel; empty for the socket's API key.
  nlohmann::json join(const nlohmann::json& config, const std::string& accessToken = "") {
    nlohmann::json payload = {{"config", config}};
    if (!accessToken.empty()) payload["access_token"] = accessToken;
    ws->sendText(frame(joinRef, joinRef, "phx_join", payload));
    auto reply = ws->nextEvent("phx_reply");
    return reply ? framePayload(*reply) : nlohmann::json();
  }
};

class Realtime : public RelayFixture {
 protected:
  // The member's room credentials as query parameters, with `device` (default: the member's
  // own masked id; empty: none) as x-device-id.
  static std::string query(bool v2, const Member* m, std::optional<std::string> device = std::nullopt) {
    std::string q = "apikey=" + RelayEnv::get().key;
    if (m != nullptr) {
      q += "&x-room-id=" + m->keys.roomId + "&x-relay-auth=" + m->keys.token();
      const std::string id = device.value_or(m->device);
      if (!id.empty()) q += "&x-device-id=" + id;
    }
    return q + "&vsn=" + (v2 ? "2.0.0" : "1.0.0");
  }
  static Socket open(const Member* m, bool v2 = true, const std::string& topicName = "") {
    Socket s;
    s.v2 = v2;
    s.topic = "realtime:" + (topicName.empty() ? "room_" + (m ? m->keys.roomId : std::string("none")) : topicName);
    s.ws = std::make_unique<WsClient>(query(v2, m));
    EXPECT_TRUE(s.ws->connected());
    return s;
  }
  static nlohmann::json changesConfig(const Member& m) {
    return {{"broadcast", {{"self", false}, {"ack", true}}},
            {"presence", {{"key", ""}, {"enabled", false}}},
            {"postgres_changes",
             nlohmann::json::array({{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"},
                                     {"filter", "room_id=eq." + m.keys.roomId}}})},
            {"private", false}};
  }
};

TEST_F(Realtime, JoinNeedsTheRoomsCredentials) {
  Member h = host();
  Member g = guestOf(h);
  RoomKeys wrong = h.keys;
  wrong.secret = "guess";
  Member badSecret{wrong, h.quota, h.device};
  Member gone = member(newRoom());

  struct Case {
    const char* name;
    std::string query;
    Headers headers;
    const char* status;
  };
  const std::string base = "apikey=" + RelayEnv::get().key + "&vsn=2.0.0";
  const std::vector<Case> cases = {
      {"no credentials", base, {}, "error"},
      {"wrong relay auth", query(true, &badSecret), {}, "error"},
      {"room gone", query(true, &gone), {}, "error"},
      {"a non-member device", query(true, &h, member(h.keys).device), {}, "error"},
      {"no device id", query(true, &h, ""), {}, "error"},
      {"query parameters", query(true, &g), {}, "ok"},
      {"upgrade headers", base, {{"x-room-id", h.keys.roomId}, {"x-relay-auth", h.keys.token()}, {"x-device-id", h.device}}, "ok"},
  };
  for (const auto& c : cases) {
    Socket s;
    s.topic = "realtime:room_x";
    s.ws = std::make_unique<WsClient>(c.query, c.headers);
    ASSERT_TRUE(s.ws->connected()) << c.name;
    auto reply = s.join(changesConfig(h));
    EXPECT_EQ(reply["status"], c.status) << c.name << ": " << reply.dump();
  }
  // A wrong API key is refused before the upgrade.
  WsClient refused("apikey=wrong&vsn=2.0.0");
  EXPECT_FALSE(refused.connected());
  EXPECT_EQ(refused.upgradeStatus(), 401);
  // A filter naming another room is refused even with valid credentials.
  Socket s = open(&h);
  Member other = host();
  EXPECT_EQ(s.join(changesConfig(other))["status"], "error");
}

TEST_F(Realtime, RowNotificationsReachOnlyTheRoomInBothSerializers) {
  Member h = host();
  Member g = guestOf(h);
  Member other = host();
  Socket v2 = open(&g, true);
  Socket v1 = open(&h, false);
  Socket elsewhere = open(&other, true);
  auto joined2 = v2.join(changesConfig(g));
  auto joined1 = v1.join(changesConfig(h));
  auto joinedElsewhere = elsewhere.join(changesConfig(other));
  ASSERT_EQ(joined2["status"], "ok") << joined2.dump();
  ASSERT_EQ(joined1["status"], "ok") << joined1.dump();
  const auto& echoed = joined2["response"]["postgres_changes"][0];
  EXPECT_EQ(echoed["filter"], "room_id=eq." + g.keys.roomId);
  ASSERT_TRUE(echoed["id"].is_number_integer());

  const std::string envelopeId = randomId();
  ASSERT_EQ(send(h, {{"type", "event"}, {"id", envelopeId}}).status, 201);
  for (Socket* s : {&v2, &v1}) {
    auto change = s->ws->nextEvent("postgres_changes");
    ASSERT_TRUE(change.has_value()) << (s->v2 ? "2.0.0" : "1.0.0");
    if (s->v2) {
      EXPECT_TRUE((*change)[0].is_null());
      EXPECT_TRUE((*change)[1].is_null());
    }
    const auto payload = framePayload(*change);
    const auto ownJoin = s->v2 ? joined2 : joined1;
    EXPECT_EQ(payload["ids"], nlohmann::json::array({ownJoin["response"]["postgres_changes"][0]["id"]}));
    const auto& data = payload["data"];
    EXPECT_EQ(data["type"], "INSERT");
    EXPECT_EQ(data["schema"], "public");
    EXPECT_EQ(data["table"], "messages");
    EXPECT_TRUE(data["errors"].is_null());
    EXPECT_EQ(data["record"]["id"], envelopeId);
    EXPECT_EQ(data["record"]["room_id"], h.keys.roomId);
    EXPECT_EQ(data["record"]["server_seq"], 1);
    EXPECT_EQ(data["record"]["created_at"].get<std::string>().size(), 27u);
    EXPECT_EQ(data["columns"][0], (nlohmann::json{{"name", "id"}, {"type", "uuid"}}));
  }
  EXPECT_FALSE(elsewhere.ws->nextEvent("postgres_changes", milliseconds(700)).has_value());

  // Rows too large for one database notification are still delivered.
  ASSERT_EQ(send(h, {{"type", "event"}, {"blob", std::string(20000, 'y')}}).status, 201);
  auto big = v2.ws->nextEvent("postgres_changes");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(framePayload(*big)["data"]["record"]["payload"]["blob"].get<std::string>().size(), 20000u);
}

TEST_F(Realtime, BroadcastsReachOtherSocketsOnTheTopicInTheirOwnFormat) {
  Member h = host();
  Member g = guestOf(h);
  const std::string topicName = "room_" + randomId();
  Socket sender = open(&h, true, topicName);
  Socket peer2 = open(&g, true, topicName);
  Socket peer1 = open(&g, false, topicName);
  Socket echo = open(&h, true, topicName);
  Socket otherTopic = open(&g, true, "room_" + randomId());
  ASSERT_EQ(sender.join(changesConfig(h))["status"], "ok");
  ASSERT_EQ(peer2.join(changesConfig(g))["status"], "ok");
  ASSERT_EQ(peer1.join(changesConfig(g))["status"], "ok");
  auto selfConfig = changesConfig(h);
  selfConfig["broadcast"]["self"] = true;
  ASSERT_EQ(echo.join(selfConfig)["status"], "ok");
  ASSERT_EQ(otherTopic.join(changesConfig(g))["status"], "ok");

  // Binary kind 3 from a 2.0.0 client, with ack.
  const std::string payload = R"({"type":"ping","device_id":"d","room_id":"r","ts":1})";
  std::string frame;
  frame.push_back(3);
  frame.push_back(static_cast<char>(sender.joinRef.size()));
  frame.push_back(1);
  frame.push_back(static_cast<char>(sender.topic.size()));
  frame.push_back(4);
  frame.push_back(0);
  frame.push_back(1);
  frame += sender.joinRef + "7" + sender.topic + "ping" + payload;
  sender.ws->sendBinary(frame);
  auto ack = sender.ws->nextEvent("phx_reply");
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ((*ack)[1], "7");
  EXPECT_EQ((*ack)[0], sender.joinRef);

  std::optional<WsFrame> binary;
  for (int i = 0; i < 5 && !(binary && binary->binary); ++i) binary = peer2.ws->next();  // skips "system"
  ASSERT_TRUE(binary.has_value());
  ASSERT_TRUE(binary->binary);
  auto expected = gateway::encodeUserBroadcast(sender.topic, "ping", "", 1, payload);
  EXPECT_EQ(binary->data, *expected);

  auto json = peer1.ws->nextEvent("broadcast");
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(framePayload(*json)["event"], "ping");
  EXPECT_EQ(framePayload(*json)["payload"]["type"], "ping");
  EXPECT_EQ((*json)["topic"], sender.topic);

  // Every other socket on the topic hears it; the sender does not (self: false); other topics
  // hear nothing.
  auto nextBinary = [](Socket& sock, milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      auto f = sock.ws->next(std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now()));
      if (!f) break;
      if (f->binary) return true;
    }
    return false;
  };
  EXPECT_TRUE(nextBinary(echo, milliseconds(2000)));
  EXPECT_FALSE(nextBinary(sender, milliseconds(300)));
  EXPECT_FALSE(nextBinary(otherTopic, milliseconds(300)));
  // With self: true a socket hears its own broadcast.
  echo.ws->sendText(echo.frame(echo.joinRef, "12", "broadcast",
                               {{"type", "broadcast"}, {"event", "pong"}, {"payload", {{"from", "echo"}}}}));
  auto own = echo.ws->nextEvent("broadcast");
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(framePayload(*own)["payload"]["from"], "echo");
  ASSERT_TRUE(sender.ws->nextEvent("broadcast").has_value());

  // A text broadcast from the 1.0.0 socket reaches the 2.0.0 peer as text.
  peer1.ws->sendText(peer1.frame(peer1.joinRef, "9", "broadcast",
                                 {{"type", "broadcast"}, {"event", "direct_msg"}, {"payload", {{"x", 1}}}}));
  auto text = sender.ws->nextEvent("broadcast");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(framePayload(*text)["payload"]["x"], 1);
}

TEST_F(Realtime, HeartbeatsAreAnsweredAndSilentSocketsDropped) {
  Member h = host();
  Socket s = open(&h);
  s.ws->sendText(nlohmann::json::array({nullptr, "42", "phoenix", "heartbeat", nlohmann::json::object()}).dump());
  auto reply = s.ws->nextEvent("phx_reply");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, nlohmann::json::parse(R"([null,"42","phoenix","phx_reply",{"status":"ok","response":{}}])"));
  // The test relay drops sockets after QUILLMERE_RELAY_SOCKET_IDLE_SECONDS (3 s here).
  EXPECT_TRUE(s.ws->closedByServer(seconds(8)));
}

TEST_F(Realtime, ExpiredAccessTokenClosesTheChannel) {
  Member h = host();
  Socket s = open(&h);
  ASSERT_EQ(s.join(changesConfig(h))["status"], "ok");
  ASSERT_TRUE(s.ws->nextEvent("system").has_value());  // "Subscribed to PostgreSQL"
  const std::string expired =
      gateway::signJwt({{"role", "authenticated"}, {"exp", std::time(nullptr) - 10}}, RelayEnv::get().jwtSecret);
  // The API key and unchanged tokens are ignored without a reply.
  s.ws->sendText(s.frame(s.joinRef, "8", "access_token", {{"access_token", RelayEnv::get().key}}));
  EXPECT_FALSE(s.ws->next(milliseconds(400)).has_value());
  s.ws->sendText(s.frame(s.joinRef, "9", "access_token", {{"access_token", expired}}));
  auto system = s.ws->nextEvent("system");
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(framePayload(*system)["status"], "error");
  auto close = s.ws->nextEvent("phx_close");
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ((*close)[1], s.joinRef);
  // A join with an expired token is refused with the platform's reason.
  Socket again = open(&h);
  again.ws->sendText(again.frame("3", "3", "phx_join", {{"config", changesConfig(h)}, {"access_token", expired}}));
  auto refused = again.ws->nextEvent("phx_reply");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(framePayload(*refused)["status"], "error");
  EXPECT_NE(framePayload(*refused)["response"]["reason"].get<std::string>().find("InvalidJWTToken: Token has expired"),
            std::string::npos);
}

// A channel lives as long as its token: when the token expires and no fresh one came on the
// channel, the channel is closed as the hosted service closes it; a fresh token keeps it open.
TEST_F(Realtime, AChannelClosesWhenItsTokenExpiresUnlessRenewed) {
  struct Case {
    const char* name;
    bool renew;
  };
  for (const auto& c : std::vector<Case>{{"no fresh token", false}, {"a fresh token of the same user", true}}) {
    const auto session = signUp();
    const std::string user = session["user"]["id"].get<std::string>();
    Member h = host();
    h.accessToken = session["access_token"].get<std::string>();
    const std::string shortLived = gateway::signJwt(
        {{"role", "authenticated"}, {"sub", user}, {"aud", "authenticated"}, {"exp", std::time(nullptr) + 2}},
        RelayEnv::get().jwtSecret);
    Socket s = open(&h);
    ASSERT_EQ(s.join(changesConfig(h), shortLived)["status"], "ok") << c.name;
    ASSERT_TRUE(s.ws->nextEvent("system").has_value()) << c.name;  // "Subscribed to PostgreSQL"
    if (!c.renew) {
      auto system = s.ws->nextEvent("system", seconds(8));
      ASSERT_TRUE(system.has_value()) << c.name;
      EXPECT_EQ(framePayload(*system)["status"], "error");
      EXPECT_EQ(framePayload(*system)["message"].get<std::string>().rfind("Token has expired", 0), 0u)
          << framePayload(*system).dump();
      auto close = s.ws->nextEvent("phx_close", seconds(2));
      ASSERT_TRUE(close.has_value()) << c.name;
      EXPECT_EQ((*close)[1], s.joinRef);
      continue;
    }
    s.ws->sendText(s.frame(s.joinRef, "8", "access_token", {{"access_token", h.accessToken}}));
    // Past the first token's expiry the channel is still open and hears the room. (A heartbeat
    // on the way keeps the test relay's 3 s idle limit away.)
    EXPECT_FALSE(s.ws->nextEvent("phx_close", milliseconds(2500)).has_value()) << c.name;
    s.ws->sendText(nlohmann::json::array({nullptr, "9", "phoenix", "heartbeat", nlohmann::json::object()}).dump());
    EXPECT_FALSE(s.ws->nextEvent("phx_close", milliseconds(1500)).has_value()) << c.name;
    ASSERT_EQ(send(h, {{"type", "event"}}).status, 201);
    EXPECT_TRUE(s.ws->nextEvent("postgres_changes").has_value()) << c.name;
  }
}

TEST_F(Realtime, RekeyClosesChannelsHeldWithTheOldCredentials) {
  Member h = host();
  Member g = guestOf(h);
  Socket guest = open(&g);
  ASSERT_EQ(guest.join(changesConfig(g))["status"], "ok");
  RoomKeys fresh{h.keys.roomId, "rekeyed-" + randomId()};
  ASSERT_EQ(h.caller().rpc("reset_room_after_kick", {{"p_quota_id", h.quota}, {"p_room_id", h.keys.roomId},
                                                     {"p_device_id", fresh.device("host")}}).status,
            204);
  ASSERT_EQ(h.caller().rpc("publish_room", {{"p_quota_id", h.quota}, {"p_room_id", h.keys.roomId},
                                            {"p_device_id", fresh.device("host")}, {"p_relay_auth", fresh.digest()}}).status,
            204);
  auto close = guest.ws->nextEvent("phx_close");
  ASSERT_TRUE(close.has_value());
  // Rows written under the new credentials no longer reach the old socket.
  Member renewed{fresh, h.quota, fresh.device("host")};
  ASSERT_EQ(send(renewed, {{"type", "event"}}).status, 201);
  EXPECT_FALSE(guest.ws->nextEvent("postgres_changes", milliseconds(700)).has_value());
}

TEST_F(Realtime, PushesToUnjoinedTopicsAndLeaveAreAnswered) {
  Member h = host();
  Socket s = open(&h);
  s.ws->sendText(s.frame(s.joinRef, "5", "broadcast", {{"type", "broadcast"}, {"event", "x"}, {"payload", {}}}));
  auto unmatched = s.ws->nextEvent("phx_reply");
  ASSERT_TRUE(unmatched.has_value());
  EXPECT_EQ(framePayload(*unmatched)["response"]["reason"], "unmatched topic");
  ASSERT_EQ(s.join(changesConfig(h))["status"], "ok");
  s.ws->sendText(s.frame(s.joinRef, "11", "phx_leave", nlohmann::json::object()));
  auto left = s.ws->nextEvent("phx_reply");
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(framePayload(*left)["status"], "ok");
  ASSERT_EQ(send(h, {{"type", "event"}}).status, 201);
  EXPECT_FALSE(s.ws->nextEvent("postgres_changes", milliseconds(700)).has_value());
}

// A frame nested a quarter of a million levels deep used to take the whole relay down. It is
// dropped like any frame that is not a Phoenix message, and the socket goes on.
TEST_F(Realtime, DeeplyNestedFramesAreDroppedAndTheSocketGoesOn) {
  const std::string deep = std::string(250000, '[') + std::string(250000, ']');
  const std::vector<std::pair<bool, std::string>> frames = {
      {true, R"([null,"1","realtime:x","phx_join",)" + deep + "]"},
      {false, R"({"topic":"realtime:x","event":"phx_join","ref":"1","payload":)" + deep + "}"},
  };
  for (const auto& [v2, frame] : frames) {
    Socket s;
    s.v2 = v2;
    s.ws = std::make_unique<WsClient>(query(v2, nullptr));
    ASSERT_TRUE(s.ws->connected());
    s.ws->sendText(frame);
    s.ws->sendText(v2 ? R"([null,"2","phoenix","heartbeat",{}])"
                      : R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"2","join_ref":null})");
    auto reply = s.ws->nextEvent("phx_reply");
    ASSERT_TRUE(reply.has_value()) << (v2 ? "2.0.0" : "1.0.0");
    EXPECT_EQ(framePayload(*reply)["status"], "ok");
  }

  // A binary broadcast nested beyond what a text frame can carry to readers is not passed on.
  Member h = host();
  Member g = guestOf(h);
  Socket sender = open(&h, true, "room_deep");
  Socket reader = open(&g, false, "room_deep");
  ASSERT_EQ(sender.join(changesConfig(h))["status"], "ok");
  ASSERT_EQ(reader.join(changesConfig(g))["status"], "ok");
  auto binaryBroadcast = [&](const std::string& payload) {
    std::string frame{3, static_cast<char>(sender.joinRef.size()), 0, static_cast<char>(sender.topic.size()), 4, 0, 1};
    frame += sender.joinRef + sender.topic + "ping" + payload;
    sender.ws->sendBinary(frame);
  };
  binaryBroadcast(std::string(1000, '[') + std::string(1000, ']'));
  binaryBroadcast(R"({"after":"deep"})");
  auto heard = reader.ws->nextEvent("broadcast");
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(framePayload(*heard)["payload"], nlohmann::json({{"after", "deep"}}));

  // The deepest row the relay stores still reaches a socket in a frame every reader accepts.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  ASSERT_EQ(send(h, nlohmann::json::parse(R"({"type":"event","x":)" + nested(kMaxJsonDepth - 5) + "}")).status, 201);
  EXPECT_EQ(send(h, nlohmann::json::parse(R"({"type":"event","x":)" + nested(kMaxJsonDepth - 4) + "}")).status, 400);
  std::optional<WsFrame> change;
  for (int i = 0; i < 10 && !(change && change->data.find("postgres_changes") != std::string::npos); ++i) {
    change = reader.ws->next();
  }
  ASSERT_TRUE(change.has_value());
  EXPECT_FALSE(parseBoundedJson(change->data).is_discarded());
}

// A device that left the room hears nothing more of it: its open channel is closed, and a new
// socket is admitted neither without a device id nor under the remaining member's masked id
// (which it saw in every row it pulled).
TEST_F(Realtime, AFormerMemberHearsNothingMoreOfTheRoom) {
  Member h = signedIn(host());
  Member g = signedIn(guestOf(h));
  Socket hostSocket = open(&h);
  Socket guestSocket = open(&g);
  ASSERT_EQ(hostSocket.join(changesConfig(h), h.accessToken)["status"], "ok");
  ASSERT_EQ(guestSocket.join(changesConfig(g), g.accessToken)["status"], "ok");
  ASSERT_EQ(g.caller().rpc("unregister_server_room", {{"p_quota_id", g.quota}, {"p_room_id", g.keys.roomId}}).status, 204);
  ASSERT_TRUE(guestSocket.ws->nextEvent("phx_close").has_value());

  struct Case {
    const char* name;
    std::string device;
    std::string token;
  };
  const std::vector<Case> cases = {
      {"no device id", "", ""},
      {"its own former id", g.device, g.accessToken},
      {"the host's id with its own token", h.device, g.accessToken},
      {"the host's id with the API key", h.device, ""},
  };
  std::vector<Socket> refused;
  for (const auto& c : cases) {
    Socket s;
    s.topic = hostSocket.topic;
    s.ws = std::make_unique<WsClient>(query(true, &g, c.device));
    ASSERT_TRUE(s.ws->connected()) << c.name;
    EXPECT_EQ(s.join(changesConfig(g), c.token)["status"], "error") << c.name;
    refused.push_back(std::move(s));
  }
  // Rows and broadcasts of the room reach none of them; the host's channel works as before.
  ASSERT_EQ(send(h, {{"type", "event"}}).status, 201);
  EXPECT_TRUE(hostSocket.ws->nextEvent("postgres_changes").has_value());
  for (auto& s : refused) EXPECT_FALSE(s.ws->nextEvent("postgres_changes", milliseconds(300)).has_value());
  EXPECT_FALSE(guestSocket.ws->nextEvent("postgres_changes", milliseconds(300)).has_value());
  refused.front().ws->sendText(refused.front().frame(refused.front().joinRef, "9", "broadcast",
                                                     {{"type", "broadcast"}, {"event", "direct_msg"}, {"payload", {}}}));
  EXPECT_FALSE(hostSocket.ws->nextEvent("broadcast", milliseconds(500)).has_value());
}

// Run with small limits (relay.limits): two channels per socket, two sockets per identity.
class RealtimeLimits : public Realtime {
 protected:
  static std::string reason(const nlohmann::json& reply) {
    return reply["response"].value("reason", std::string());
  }
};

TEST_F(RealtimeLimits, ASocketJoinsAtMostItsChannelCount) {
  Member h = host();
  Socket s = open(&h);
  auto joinTopic = [&](const std::string& topic) {
    s.topic = topic;
    return s.join(nlohmann::json::object());
  };
  ASSERT_EQ(joinTopic("realtime:a")["status"], "ok");
  ASSERT_EQ(joinTopic("realtime:b")["status"], "ok");
  EXPECT_EQ(joinTopic("realtime:b")["status"], "ok");  // joining a joined topic again replaces it
  const auto refused = joinTopic("realtime:c");
  EXPECT_EQ(refused["status"], "error");
  EXPECT_EQ(reason(refused).rfind("ChannelRateLimitReached", 0), 0u) << refused.dump();
  // A channel left frees its place.
  s.topic = "realtime:a";
  s.ws->sendText(s.frame(s.joinRef, "11", "phx_leave", nlohmann::json::object()));
  ASSERT_TRUE(s.ws->nextEvent("phx_reply").has_value());
  EXPECT_EQ(joinTopic("realtime:c")["status"], "ok");
}

TEST_F(RealtimeLimits, AnIdentityHoldsAtMostItsSocketCountAndStrangersLearnNothing) {
  // The host's device joins on the API key alone: its identity is the room's device.
  Member h = host();
  Member g = signedIn(guestOf(h));
  std::vector<Socket> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(open(&h));
    ASSERT_EQ(held.back().join(changesConfig(h))["status"], "ok");
  }
  Socket third = open(&h);
  const auto refused = third.join(changesConfig(h));
  EXPECT_EQ(refused["status"], "error");
  EXPECT_EQ(reason(refused).rfind("ConnectionRateLimitReached", 0), 0u) << refused.dump();
  // Other identities are counted on their own.
  Socket guest = open(&g);
  EXPECT_EQ(guest.join(changesConfig(g), g.accessToken)["status"], "ok");

  // A stranger presenting the host's room and device ids without the credentials is told
  // exactly what it is told for a room that does not exist, though that device is at its limit.
  RoomKeys guessed = h.keys;
  guessed.secret = "guess";
  const Member stranger{guessed, h.quota, h.device};
  const Member nowhere{newRoom(), h.quota, h.device};
  std::vector<std::string> reasons;
  for (const Member* m : {&stranger, &nowhere}) {
    Socket s = open(m, true, "room_probe");
    const auto reply = s.join(nlohmann::json::object());
    EXPECT_EQ(reply["status"], "error");
    reasons.push_back(reason(reply));
  }
  EXPECT_EQ(reasons[0], reasons[1]);
  EXPECT_EQ(reasons[0].rfind("Unauthorized", 0), 0u) << reasons[0];

  // A socket that leaves its channel, or closes, gives its place back.
  held[0].ws->sendText(held[0].frame(held[0].joinRef, "11", "phx_leave", nlohmann::json::object()));
  ASSERT_TRUE(held[0].ws->nextEvent("phx_reply").has_value());
  EXPECT_EQ(third.join(changesConfig(h))["status"], "ok");
  held[1].ws.reset();
  Socket fourth = open(&h);
  // The gateway sees the close on its own loop: try again until it has given the place back.
  nlohmann::json admitted;
  EXPECT_TRUE(test::eventually([&] {
    admitted = fourth.join(changesConfig(h));
    return admitted["status"] == "ok";
  })) << admitted.dump();
}

class RealtimeDatabaseFaults : public Realtime {
 protected:
  // The gateway's own connections (it logs in as authenticator): the notification listener, or
  // the request pool.
  void terminateGatewayConnections(bool listener) {
    db.query(std::string("select pg_terminate_backend(pid) from pg_stat_activity where usename = 'authenticator' "
                         "and pid <> pg_backend_pid() and (query ilike 'listen%') = ") +
             (listener ? "true" : "false"));
  }
  void allowGatewayConnections(bool allow) {
    db.query(std::string("alter role authenticator connection limit ") + (allow ? "-1" : "0"));
  }
  void TearDown() override { allowGatewayConnections(true); }
};

// When the membership check of an open channel cannot be made, the channel is closed as failed
// (phx_error: the client joins again, and is checked then), never kept.
TEST_F(RealtimeDatabaseFaults, ARecheckThatCannotReachTheDatabaseClosesTheChannel) {
  Member h = host();
  Socket s = open(&h);
  ASSERT_EQ(s.join(changesConfig(h))["status"], "ok");
  allowGatewayConnections(false);
  terminateGatewayConnections(false);
  db.query("select pg_notify('qm_realtime', json_build_object('t', 'access', 'room_id', $1::text)::text)", {h.keys.roomId});
  auto failed = s.ws->nextEvent("phx_error", seconds(10));
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ((*failed)[1], s.joinRef);
  allowGatewayConnections(true);
  // Back with the database, the member joins again.
  std::optional<nlohmann::json> rejoined;
  for (int attempt = 0; attempt < 20 && !(rejoined && (*rejoined)["status"] == "ok"); ++attempt) rejoined = s.join(changesConfig(h));
  ASSERT_TRUE(rejoined.has_value());
  EXPECT_EQ((*rejoined)["status"], "ok");
}

// Access changes announced while the gateway's listener was away are not lost: once it is back,
// every open channel is checked again.
TEST_F(RealtimeDatabaseFaults, MissedAccessChangesAreCheckedWhenTheListenerReturns) {
  Member h = host();
  Member g = guestOf(h);
  Socket guest = open(&g);
  ASSERT_EQ(guest.join(changesConfig(g))["status"], "ok");
  allowGatewayConnections(false);
  terminateGatewayConnections(true);
  // Removed while nobody listens; the announcement goes unheard.
  db.query("delete from qm_private.room_members where room_id = $1 and device_id = $2", {g.keys.roomId, g.device});
  db.query("select qm_private.announce_access_change($1)", {g.keys.roomId});
  EXPECT_FALSE(guest.ws->nextEvent("phx_close", milliseconds(500)).has_value());
  allowGatewayConnections(true);
  EXPECT_TRUE(guest.ws->nextEvent("phx_close", seconds(15)).has_value());
}

}  // namespace
}  // namespace qm::test
