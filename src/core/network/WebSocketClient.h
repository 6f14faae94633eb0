// Opens WebSocket connections whose sockets come from the network gate, like every other
// connection of the process: a refusing mode fails connect() before anything is sent. The gate
// current at construction is the one whose port a fail-closed refusal reports. Lives on the
// core loop.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "network/HttpMessage.h"
#include "network/NetworkLimits.h"
#include "network/WebSocketConnection.h"

namespace qm {

class NetworkGate;
struct InstalledGate;

struct WebSocketOptions {
  // Each defaults to its Timings value: connectionOpenLimit, webSocketHandshakeLimit,
  // webSocketIdleLimit, webSocketWriteLimit.
  std::optional<Millis> openLimit;
  std::optional<Millis> handshakeLimit;
  std::optional<Millis> idleLimit;
  std::optional<Millis> writeLimit;
  std::size_t maxMessageBytes = limits::kMaxWebSocketMessageBytes;
};

class WebSocketClient {
 public:
  explicit WebSocketClient(std::shared_ptr<NetworkGate> gate);

  // Connects to a ws or wss URL and completes the upgrade with the extra request headers.
  // Throws std::invalid_argument for a URL or header it will not send (the upgrade's own
  // headers are the client's), GateRefusal, WebSocketRejected when the server answers with
  // another status than 101, NetworkError otherwise.
  boost::asio::awaitable<WebSocketConnection> connect(std::string url, HttpHeaders headers,
                                                      WebSocketOptions options = {});

 private:
  std::shared_ptr<NetworkGate> gate_;
  std::shared_ptr<const InstalledGate> creator_;
};

}  // namespace qm
