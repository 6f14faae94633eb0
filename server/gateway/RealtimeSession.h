// One realtime websocket: the Phoenix channel protocol (join with config, replies, heartbeat,
// broadcast, postgres_changes, access_token, leave) in the serializer the client asked for.
// A socket is bound to the room whose credentials came with its upgrade request; a channel is
// joined, and stays open, only while those credentials pass the same membership check as the
// room's REST procedures, for the user of the channel's token, and while that token (or a fresh
// one the client sends) has not expired. Lives on the gateway loop; owned by its own coroutines
// (shared_from_this).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "ChannelRegistry.h"
#include "HttpTypes.h"
#include "IdentitySockets.h"
#include "PgPool.h"
#include "PhoenixMessage.h"
#include "RelayConfig.h"
#include "RequestAuth.h"

namespace qm::gateway {

struct RoomCredentials {
  std::optional<std::string> roomId;
  std::optional<std::string> token;     // x-relay-auth
  std::optional<std::string> deviceId;  // x-device-id, a member of the room
};

struct RealtimeServices {
  ChannelRegistry& registry;
  IdentitySockets& identities;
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
  // Checks the room credentials again (after a re-key, reset or leave of the room, or when
  // notifications may have been missed) and closes every channel for which they no longer hold.
  // A check that cannot be made closes the channel too, with phx_error, so that the client joins
  // again and is checked then. `self` keeps the session alive meanwhile.
  static boost::asio::awaitable<void> recheckAccess(std::shared_ptr<RealtimeSession> self);

  Serializer serializer() const override { return serializer_; }
  void sendText(std::string frame) override;
  void sendBinary(std::string frame) override;

 private:
  boost::asio::awaitable<void> handle(PhoenixMessage m);
  // A channel's token as presented: the API key (or none) means the socket's key, no user and
  // no expiry.
  struct ChannelToken {
    std::optional<std::string> user;
    std::optional<std::int64_t> expiresAt;
  };
  // The token of a join or access_token push; nullopt for the API key, null or no token. Throws
  // nothing: a refused token is the JwtError.
  std::optional<std::variant<ChannelToken, JwtError>> readToken(const nlohmann::json& payload) const;
  // A joined channel: the token it was admitted under.
  struct Channel {
    ChannelToken token;
    std::string identity;  // what the socket-per-identity limit counts it under
  };

  boost::asio::awaitable<void> join(const PhoenixMessage& m);
  // The join's subscription from its config, or the refusal's reason.
  std::variant<Subscription, std::string> subscription(const PhoenixMessage& m, nlohmann::json& echoed);
  void accessToken(const PhoenixMessage& m);
  std::string identityOf(const ChannelToken& token) const;
  void userBroadcast(const UserBroadcast& b);
  // Whether the socket's room credentials hold for `user` (a channel token's sub, nullopt for
  // the API key); nullopt when the database cannot tell.
  boost::asio::awaitable<std::optional<bool>> roomAccess(const std::optional<std::string>& user);
  void reply(const PhoenixMessage& m, const char* status, const nlohmann::json& response);
  void closeChannel(const std::string& topic, const nlohmann::json& joinRef, const std::string& message);
  void failChannel(const std::string& topic, const nlohmann::json& joinRef);
  // Forgets the channel: the registry, the token and the identity it held.
  void dropChannel(const std::string& topic);
  void releaseIfUnused(const std::string& identity);
  // Closes channels whose token has expired (past the grace); wakes when the next one does.
  static boost::asio::awaitable<void> expiryLoop(std::shared_ptr<RealtimeSession> self);
  void closeExpiredChannels();
  void enqueue(bool binary, std::string frame);
  static boost::asio::awaitable<void> writeLoop(std::shared_ptr<RealtimeSession> self);
  void shutdown();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  Serializer serializer_;
  RoomCredentials credentials_;
  RealtimeServices services_;
  // Topics this socket has joined.
  std::map<std::string, Channel> topics_;
  boost::asio::steady_timer expiryTimer_;
  std::deque<std::pair<bool, std::string>> outbox_;
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace qm::gateway
