// One realtime channel on its own socket: joins a topic with its configuration, keeps the
// socket's heartbeat, hands row inserts and broadcasts to its owner, and reports its status.
// It never rejoins by itself: after an error or close it is finished, and the owner decides
// when to create a new one. Lives on the core loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "relay/MessageSocket.h"
#include "relay/PhoenixMessage.h"
#include "util/Lane.h"
#include "util/PeriodicTimer.h"

namespace qm {

class RealtimeChannel : public std::enable_shared_from_this<RealtimeChannel> {
 public:
  enum class Status { Subscribed, ChannelError, TimedOut, Closed };

  struct Config {
    std::string topic;           // "realtime:" + channel name
    nlohmann::json joinPayload;  // {"config": {...}, "access_token": ...}
    std::chrono::milliseconds joinTimeout{10000};
    std::chrono::milliseconds heartbeatInterval{25000};
  };

  struct Handlers {
    // A database row inserted into a table this channel listens to (the notification's record).
    std::function<void(const nlohmann::json& record)> onInsert;
    // A broadcast: its event name and its payload.
    std::function<void(const std::string& event, const nlohmann::json& payload)> onBroadcast;
    // Subscribed, or why the channel ended: called with Subscribed at most once, then at most
    // one of ChannelError, TimedOut, Closed. Never called after close().
    std::function<void(Status status, const std::string& error)> onStatus;
  };

  static std::shared_ptr<RealtimeChannel> create(boost::asio::any_io_executor executor,
                                                 MessageSocketFactory openSocket, Config config, Handlers handlers);
  ~RealtimeChannel();

  // Opens the socket and joins; the outcome arrives through onStatus.
  void subscribe();
  // Sends a broadcast to the other subscribers of the topic. Throws when not subscribed.
  boost::asio::awaitable<void> broadcast(std::string event, nlohmann::json payload);
  // Leaves the topic and closes the socket; never throws, no status follows.
  boost::asio::awaitable<void> close();

  bool subscribed() const { return subscribed_; }
  const std::string& topic() const { return config_.topic; }

  static const char* toString(Status status);

 private:
  RealtimeChannel(boost::asio::any_io_executor executor, MessageSocketFactory openSocket, Config config,
                  Handlers handlers);

  boost::asio::awaitable<void> run();
  boost::asio::awaitable<void> send(PhoenixMessage message);
  void handle(const PhoenixMessage& message);
  void handleJoinReply(const nlohmann::json& payload);
  void handleChange(const nlohmann::json& payload);
  void heartbeat();
  void finish(Status status, const std::string& error);
  std::string nextRef() { return std::to_string(++refCounter_); }

  boost::asio::any_io_executor executor_;
  MessageSocketFactory openSocket_;
  Config config_;
  Handlers handlers_;
  std::unique_ptr<MessageSocket> socket_;
  Lane writes_{"realtime-writes"};
  PeriodicTimer heartbeatTimer_;
  OneShotTimer joinTimer_;
  unsigned long refCounter_ = 0;
  std::string joinRef_;
  std::optional<std::string> pendingHeartbeat_;
  std::vector<nlohmann::json> changeIds_;  // ids the relay gave our row subscriptions
  bool subscribed_ = false;
  bool finished_ = false;
};

}  // namespace qm
