// Network-module internal: the upgrade handshake and the reading of one message on any Beast
// WebSocket stream, so that the client's connections and the fuzz target speak to a server in
// exactly the same way. On the thread of the stream's executor.
#pragma once

#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "network/HttpMessage.h"
#include "network/NetworkError.h"
#include "network/Url.h"
#include "network/WebSocketConnection.h"
#include "network/detail/IoErrors.h"

namespace qm::detail {

// Sends the upgrade request with the caller's extra headers and checks the answer; `ws` runs over
// an UpgradeAnswerGuard, so that no way of cutting the answer into reads can abort us. Throws
// WebSocketRejected for an answer other than 101, NetworkError for everything else.
template <class Ws>
boost::asio::awaitable<void> handshakeOn(Ws& ws, const Url& url, const HttpHeaders& headers, const std::string& where) {
  namespace asio = boost::asio;
  namespace websocket = boost::beast::websocket;
  ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
    for (const auto& [name, value] : headers) request.insert(name, value);
  }));
  websocket::response_type response;
  // The stream under `ws` is an UpgradeAnswerGuard: it shapes the reads of the answer only.
  ws.next_layer().watch(true);
  auto [ec] = co_await ws.async_handshake(response, url.hostHeader(), url.target, asio::as_tuple(asio::use_awaitable));
  ws.next_layer().watch(false);
  if (ec == websocket::error::upgrade_declined) {
    const int status = static_cast<int>(response.result_int());
    throw WebSocketRejected(status, where + ": upgrade refused with status " + std::to_string(status));
  }
  if (ec) throwIoError(ec, NetworkErrorKind::malformed, where + ": handshake");
}

// The next complete message, within the stream's read_message_max. Throws NetworkError: closed,
// tooLarge, timeout, or malformed for frames that break the protocol.
template <class Ws>
boost::asio::awaitable<WebSocketMessage> readOn(Ws& ws, const std::string& where) {
  namespace asio = boost::asio;
  boost::beast::flat_buffer buffer;
  auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
  (void)n;
  if (ec) throwIoError(ec, NetworkErrorKind::closed, where + ": reading");
  co_return WebSocketMessage{ws.got_binary(), boost::beast::buffers_to_string(buffer.data())};
}

}  // namespace qm::detail
