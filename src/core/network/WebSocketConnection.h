// One open WebSocket connection (ws or wss, direct or through Tor) made by WebSocketClient.
// One read at a time; writes and the close are queued in call order. Destroying it closes the
// socket at once and fails whatever is still waiting on it. Lives on the core loop.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "network/GatePolicy.h"
#include "util/Timings.h"

namespace qm {

namespace detail {
struct WebSocketImpl;
}

struct WebSocketMessage {
  bool binary = false;
  std::string data;
};

class WebSocketConnection {
 public:
  WebSocketConnection();
  explicit WebSocketConnection(std::shared_ptr<detail::WebSocketImpl> impl);
  WebSocketConnection(WebSocketConnection&&) noexcept;
  WebSocketConnection& operator=(WebSocketConnection&&) noexcept;
  ~WebSocketConnection();

  // The next complete message. Throws NetworkError: closed when the peer closed or the
  // connection broke, tooLarge past the message limit, timeout when nothing (not even the answer
  // to our keep-alive ping) arrived within the idle limit. A second read while one is waiting is
  // a programming error (std::logic_error).
  boost::asio::awaitable<WebSocketMessage> read();
  // Sends one message within the write limit; a write that misses it closes the connection.
  boost::asio::awaitable<void> writeText(std::string text);
  boost::asio::awaitable<void> writeBinary(std::string bytes);
  // Sends a normal close and waits at most `limit` for the peer's; the socket is closed in every
  // case. Never throws.
  boost::asio::awaitable<void> close(Millis limit);

  bool isOpen() const;
  GateMode mode() const;

 private:
  std::shared_ptr<detail::WebSocketImpl> impl_;
};

}  // namespace qm
