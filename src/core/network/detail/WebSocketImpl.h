// Network-module internal: the Beast WebSocket stream behind a WebSocketConnection, shared with
// the operations running on it so that it outlives the handle that started them. Core loop only.
#pragma once

#include <string>
#include <variant>

#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "network/GatePolicy.h"
#include "network/detail/ConnectionStream.h"
#include "network/detail/UpgradeAnswerGuard.h"
#include "util/Lane.h"
#include "util/Timings.h"

namespace qm::detail {

struct WebSocketImpl {
  using Plain = boost::beast::websocket::stream<UpgradeAnswerGuard<TcpStream>>;
  using Secure = boost::beast::websocket::stream<UpgradeAnswerGuard<TlsStream>>;

  WebSocketImpl(ConnectionStream&& stream, GateMode mode, std::string where, Millis writeLimit);

  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit(std::forward<F>(f), ws);
  }
  TcpStream& lowest() {
    return visit([](auto& s) -> TcpStream& { return boost::beast::get_lowest_layer(s); });
  }
  // Closes the socket at once; every operation still waiting on it fails.
  void abort();

  std::variant<Plain, Secure> ws;
  GateMode mode;
  std::string where;  // "WebSocket host:port", for error texts
  Millis writeLimit;
  Lane writes{"websocket-writes"};
  bool reading = false;
};

}  // namespace qm::detail
