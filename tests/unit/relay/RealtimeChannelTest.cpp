/*
 * Tests RealtimeChannel over FakeMessageSocket, whose shared state records the sent text, takes
 * delivered frames and remembers closing. The channel gets a socket factory, a config of topic,
 * join payload, join timeout and heartbeat, and handlers for inserts, broadcasts and status.
 * subscribe sends phx_join, and a reply of ok whose postgres_changes bindings match the requested
 * ones gives SUBSCRIBED. Inserts are passed on only for the binding ids in that reply. Heartbeats
 * go on the phoenix topic, and failures arrive as status text.
 */
#include "relay/RealtimeChannel.h"

#include <gtest/gtest.h>

#include "support/FakeMessageSocket.h"
#include "support/LoopTest.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::FakeMessageSocket;

const char* kTopic = "realtime:room_ab_plain";

// A single INSERT binding with a filter; a reply binding without the filter counts as a mismatch.
nlohmann::json joinPayload() {
  return {{"config",
           {{"broadcast", {{"self", false}, {"ack", false}}},
            {"presence", {{"key", ""}, {"enabled", false}}},
            {"postgres_changes",
             nlohmann::json::array({{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}, {"filter", "room_id=eq.AB"}}})},
            {"private", false}}}};
}

class RealtimeChannelTest : public test::LoopTest {
 protected:
  struct Seen {
    std::vector<std::string> statuses;
    std::vector<nlohmann::json> inserts;
    std::vector<std::string> broadcasts;
  };

  // The ten-second defaults keep the heartbeat and the join timeout from firing in most tests.
  void start(std::chrono::milliseconds heartbeat = 10s, std::chrono::milliseconds joinTimeout = 10s) {
    call([&] {
      shared_ = std::make_shared<FakeMessageSocket::Shared>(executor());
      RealtimeChannel::Handlers handlers;
      handlers.onInsert = [this](const nlohmann::json& record) { seen_.inserts.push_back(record); };
      handlers.onBroadcast = [this](const std::string& event, const nlohmann::json& payload) {
        seen_.broadcasts.push_back(event + ":" + payload.dump());
      };
      handlers.onStatus = [this](RealtimeChannel::Status status, const std::string& error) {
        seen_.statuses.push_back(std::string(RealtimeChannel::toString(status)) + (error.empty() ? "" : " " + error));
      };
      // The factory copies the shared pointer, so every socket it makes shares one recorded state.
      auto shared = shared_;
      channel_ = RealtimeChannel::create(
          executor(),
          [shared]() -> asio::awaitable<std::unique_ptr<MessageSocket>> {
            co_return std::make_unique<FakeMessageSocket>(shared);
          },
          {kTopic, joinPayload(), joinTimeout, heartbeat}, handlers);
      channel_->subscribe();
    });
    // Lets the join frame be sent before the test reads sent().
    settle();
  }
  ~RealtimeChannelTest() override {
    call([this] {
      channel_.reset();
      shared_.reset();
    });
  }

  // Lets every handler that is ready run: each round queues behind what is already queued.
  void settle() {
    for (int i = 0; i < 20; ++i) call([] {});
  }
  void deliver(const std::string& text) {
    call([&] { FakeMessageSocket::deliver(*shared_, text); });
    settle();
  }
  // Each recorded frame is parsed as JSON.
  std::vector<nlohmann::json> sent() {
    return call([&] {
      std::vector<nlohmann::json> out;
      for (const auto& text : shared_->sent) out.push_back(nlohmann::json::parse(text));
      return out;
    });
  }
  Seen seen() {
    return call([&] { return seen_; });
  }
  // Answers the join, whose ref is "1", echoing the binding; the default id 1000 matches the ids
  // in the test frames.
  void acceptJoin(int id = 1000) {
    deliver(R"({"topic":"realtime:room_ab_plain","event":"phx_reply","ref":"1","join_ref":"1","payload":{"status":"ok","response":{"postgres_changes":[{"event":"INSERT","schema":"public","table":"messages","filter":"room_id=eq.AB","id":)" +
            std::to_string(id) + "}]}}}");
  }

  std::shared_ptr<FakeMessageSocket::Shared> shared_;
  std::shared_ptr<RealtimeChannel> channel_;
  Seen seen_;
};

// Of the frames delivered, only the INSERT for binding 1000 and the direct_msg broadcast on the
// channel's topic reach the handlers. Another binding id, a DELETE, another topic, a foreign join
// ref, garbage and a too-deep payload are all dropped.
TEST_F(RealtimeChannelTest, JoinsThenDeliversOnlyItsOwnRowsAndBroadcasts) {
  start();
  const auto join = sent().at(0);
  EXPECT_EQ(join["event"], "phx_join");
  EXPECT_EQ(join["topic"], kTopic);
  // The join uses the same value for ref and join_ref.
  EXPECT_EQ(join["ref"], join["join_ref"]);
  EXPECT_EQ(join["payload"], joinPayload());

  acceptJoin();
  EXPECT_EQ(seen().statuses, std::vector<std::string>{"SUBSCRIBED"});
  deliver(R"([null,null,"realtime:room_ab_plain","postgres_changes",{"ids":[1000],"data":{"type":"INSERT","record":{"id":"m1"}}}])");
  deliver(R"([null,null,"realtime:room_ab_plain","postgres_changes",{"ids":[7],"data":{"type":"INSERT","record":{"id":"other"}}}])");
  deliver(R"([null,null,"realtime:room_ab_plain","postgres_changes",{"ids":[1000],"data":{"type":"DELETE","old_record":{"id":"m1"}}}])");
  deliver(R"([null,null,"realtime:other_topic","broadcast",{"type":"broadcast","event":"ping","payload":{}}])");
  deliver(R"(["99",null,"realtime:room_ab_plain","broadcast",{"type":"broadcast","event":"ping","payload":{}}])");
  deliver(R"([null,null,"realtime:room_ab_plain","broadcast",{"type":"broadcast","event":"direct_msg","payload":{"a":1}}])");
  deliver("garbage");
  deliver(R"([null,null,"realtime:room_ab_plain","broadcast",{"type":"broadcast","event":"direct_msg","payload":)" +
          std::string(250000, '[') + std::string(250000, ']') + "}]");  // nested too deep to handle
  const auto s = seen();
  ASSERT_EQ(s.inserts.size(), 1u);
  EXPECT_EQ(s.inserts[0]["id"], "m1");
  EXPECT_EQ(s.broadcasts, std::vector<std::string>{R"(direct_msg:{"a":1})"});

  const nlohmann::json pong = {{"type", "pong"}};
  // A broadcast carries the join ref of the accepted join.
  run(channel_->broadcast("pong", pong));
  const auto last = sent().back();
  EXPECT_EQ(last["event"], "broadcast");
  EXPECT_EQ(last["join_ref"], "1");
  EXPECT_EQ(last["payload"]["event"], "pong");
}

TEST_F(RealtimeChannelTest, EndsWithTheReasonOfAFailedJoin) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"status":"error","response":{"reason":"Unauthorized: revoked"}})", "CHANNEL_ERROR Unauthorized: revoked"},
      {R"({"status":"ok","response":{"postgres_changes":[{"event":"INSERT","schema":"public","table":"messages","id":1}]}})",
       "CHANNEL_ERROR mismatch between server and client bindings for postgres changes"},
  };
  for (const auto& [reply, expected] : cases) {
    // Recorded statuses are cleared between the two cases.
    seen_ = {};
    start();
    deliver(R"({"topic":"realtime:room_ab_plain","event":"phx_reply","ref":"1","join_ref":"1","payload":)" + reply + "}");
    EXPECT_EQ(seen().statuses, std::vector<std::string>{expected});
    // Each failed join also closes the socket.
    EXPECT_TRUE(call([&] { return shared_->closed; }));
  }
}

TEST_F(RealtimeChannelTest, TimesOutWithoutAJoinReply) {
  // A 30 ms join timeout with no reply delivered.
  start(10s, 30ms);
  ASSERT_TRUE(eventually([&] { return !seen_.statuses.empty(); }));
  EXPECT_EQ(seen().statuses, std::vector<std::string>{"TIMED_OUT join timed out"});
}

TEST_F(RealtimeChannelTest, HeartbeatsAndGivesUpOnASilentRelay) {
  // A 40 ms heartbeat: the first beat is answered, the next goes unanswered and ends the channel.
  start(40ms);
  acceptJoin();
  // Answer the first heartbeat, then stay silent.
  ASSERT_TRUE(eventually([&] { return shared_->sent.size() >= 2; }));
  const auto beat = sent().at(1);
  EXPECT_EQ(beat["topic"], "phoenix");
  EXPECT_EQ(beat["event"], "heartbeat");
  // Heartbeats carry a null join ref.
  EXPECT_EQ(beat["join_ref"], nullptr);
  // The reply uses the array form with the heartbeat's ref.
  deliver(R"([null,")" + beat["ref"].get<std::string>() + R"(","phoenix","phx_reply",{"status":"ok","response":{}}])");
  ASSERT_TRUE(eventually([&] { return seen_.statuses.size() >= 2; }));
  EXPECT_EQ(seen().statuses, (std::vector<std::string>{"SUBSCRIBED", "CHANNEL_ERROR heartbeat timeout"}));
}

TEST_F(RealtimeChannelTest, ReportsALostSocketAndACloseFromTheRelay) {
  start();
  acceptJoin();
  // A socket failure ends the channel with the socket's error text.
  call([&] { FakeMessageSocket::fail(*shared_); });
  settle();
  EXPECT_EQ(seen().statuses, (std::vector<std::string>{"SUBSCRIBED", "CHANNEL_ERROR socket closed: connection closed"}));

  seen_ = {};
  start();
  acceptJoin();
  // A phx_close from the relay gives CLOSED.
  deliver(R"(["1","1","realtime:room_ab_plain","phx_close",{}])");
  EXPECT_EQ(seen().statuses, (std::vector<std::string>{"SUBSCRIBED", "CLOSED"}));
}

TEST_F(RealtimeChannelTest, CloseLeavesQuietly) {
  start();
  acceptJoin();
  // close sends phx_leave and closes the socket without a status; later broadcasts throw.
  run([&]() -> asio::awaitable<void> { co_await channel_->close(); }());
  settle();
  EXPECT_EQ(sent().back()["event"], "phx_leave");
  EXPECT_TRUE(call([&] { return shared_->closed; }));
  EXPECT_EQ(seen().statuses, std::vector<std::string>{"SUBSCRIBED"}) << "no status after close";
  EXPECT_THROW(run(channel_->broadcast("ping", {})), std::runtime_error);
}

}  // namespace
}  // namespace qm
