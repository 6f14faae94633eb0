// One realtime websocket: the Phoenix channel protocol (join with config, replies, heartbeat,
// broadcast, postgres_changes, access_token, leave) in the serializer the client asked for.
// A socket is bound to the room whose credentials came with its upgrade request; it can join a
// channel only while those credentials are valid. Lives on the gateway loop; owned by its own
// coroutines (shared_from_this).
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "ChannelRegistry.h"
#include "HttpTypes.h"
#include "PgPool.h"
#include "PhoenixMessage.h"
#include "RelayConfig.h"
#include "RequestAuth.h"

namespace qm::relay {

struct RoomCredentials {
  std::optional<std::string> roomId;
  std::optional<std::string> token;     // x-relay-auth
  std::optional<std::string> deviceId;  // x-device-id, checked when present
};

struct RealtimeServices {
  ChannelRegistry& registry;
  PgPool& pool;
  const RequestAuth& auth;
  const RelayConfig& config;
};

class RealtimeSession : public ChannelPeer, public std::enable_shared_from_this<RealtimeSession> {
 public:
  RealtimeSession(boost::beast::tcp_stream stream, Serializer serializer, RoomCredentials credentials,
                  RealtimeServices services);
  ~RealtimeSession() override;

  // Completes the upgrade and serves the socket until it closes.
  boost::asio::awaitable<void> run(Request upgrade);
  // Checks the room credentials again (after a re-key, reset or leave of the room) and closes
  // every channel when they no longer hold. `self` keeps the session alive meanwhile.
  static boost::asio::awaitable<void> recheckAccess(std::shared_ptr<RealtimeSession> self);

  Serializer serializer() const override { return serializer_; }
  void sendText(std::string frame) override;
  void sendBinary(std::string frame) override;

 private:
  boost::asio::awaitable<void> handle(PhoenixMessage m);
  boost::asio::awaitable<void> join(const PhoenixMessage& m);
  void accessToken(const PhoenixMessage& m);
  void userBroadcast(const UserBroadcast& b);
  boost::asio::awaitable<bool> roomAccess();
  void reply(const PhoenixMessage& m, const char* status, const nlohmann::json& response);
  void closeChannel(const std::string& topic, const nlohmann::json& joinRef, const std::string& message);
  void enqueue(bool binary, std::string frame);
  static boost::asio::awaitable<void> writeLoop(std::shared_ptr<RealtimeSession> self);
  void shutdown();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  Serializer serializer_;
  RoomCredentials credentials_;
  RealtimeServices services_;
  std::set<std::string> topics_;  // topics this socket has joined
  std::deque<std::pair<bool, std::string>> outbox_;
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace qm::relay
