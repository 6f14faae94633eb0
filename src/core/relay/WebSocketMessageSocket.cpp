#include "relay/WebSocketMessageSocket.h"

namespace qm {

boost::asio::awaitable<std::string> WebSocketMessageSocket::read() {
  for (;;) {
    WebSocketMessage message = co_await connection_.read();
    if (!message.binary) co_return std::move(message.data);
  }
}

boost::asio::awaitable<void> WebSocketMessageSocket::write(std::string text) {
  co_await connection_.writeText(std::move(text));
}

boost::asio::awaitable<void> WebSocketMessageSocket::close() {
  // A polite close waits briefly for the relay's answer; the socket is closed in every case.
  co_await connection_.close(std::chrono::milliseconds(1000));
}

}  // namespace qm
