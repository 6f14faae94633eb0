// The realtime channel's message socket over a WebSocket connection of the network layer. Text
// frames only: our client speaks the JSON form of the channel protocol, so binary frames are
// skipped. Lives on the core loop.
#pragma once

#include "network/WebSocketConnection.h"
#include "relay/MessageSocket.h"

namespace qm {

class WebSocketMessageSocket final : public MessageSocket {
 public:
  explicit WebSocketMessageSocket(WebSocketConnection connection) : connection_(std::move(connection)) {}

  boost::asio::awaitable<std::string> read() override;
  boost::asio::awaitable<void> write(std::string text) override;
  boost::asio::awaitable<void> close() override;

 private:
  WebSocketConnection connection_;
};

}  // namespace qm
