/*
 * Opens a WebSocket connection over a socket handed out by the network gate. connect checks the
 * URL and headers, asks the gate for a decision against the gate installed at construction, opens
 * the connection within the open limit, wraps its stream in a WebSocketImpl, hands timekeeping to
 * Beast's WebSocket timeouts and runs the upgrade handshake on the plain or TLS stream.
 */
#include "network/WebSocketClient.h"

#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "network/NetworkGate.h"
#include "network/Url.h"
#include "network/detail/IoErrors.h"
#include "network/detail/WebSocketImpl.h"
#include "network/detail/WebSocketSteps.h"

namespace qm {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// The upgrade's own fields: a caller's value would break or change the handshake.
bool isUpgradeHeader(std::string_view name) {
  // Only the names are used; the empty values are never read.
  static const HttpHeaders reserved{{"host", ""},         {"upgrade", ""},
                                    {"connection", ""},   {"sec-websocket-key", ""},
                                    {"sec-websocket-version", ""}, {"sec-websocket-extensions", ""},
                                    {"content-length", ""}, {"transfer-encoding", ""}};
  return findHeader(reserved, name).has_value();
}

}  // namespace

WebSocketClient::WebSocketClient(std::shared_ptr<NetworkGate> gate)
    : gate_(std::move(gate)), creator_(gate_->current()) {}

asio::awaitable<WebSocketConnection> WebSocketClient::connect(std::string urlText, HttpHeaders headers,
                                                              WebSocketOptions options) {
  // Local copies let the rest of the coroutine use the gates without going through this object
  // across its suspensions.
  auto gate = gate_;
  auto creator = creator_;
  const auto url = parseUrl(urlText);
  // An http or https URL parses but is refused here, as is anything parseUrl rejects.
  if (!url || (url->scheme != "ws" && url->scheme != "wss")) throw std::invalid_argument("Invalid WebSocket URL");
  for (const auto& [name, value] : headers) {
    validateHeader(name, value);
    // Every header is validated first, so a malformed one throws from validateHeader before the
    // reserved-name check.
    if (isUpgradeHeader(name)) throw std::invalid_argument("WebSocket header " + name + " is set by the client");
  }
  const Timings& timings = gate->timings();

  GateDecision decision = co_await gate->decide(url->host, url->port, *creator);
  Connection connection = co_await gate->connect(decision, url->scheme, url->host, url->port,
                                                 options.openLimit.value_or(timings.connectionOpenLimit));
  const GateMode mode = connection.mode();
  auto stream = connection.release();
  auto impl = std::make_shared<detail::WebSocketImpl>(std::move(*stream), mode,
                                                      "WebSocket " + url->host + ":" + std::to_string(url->port),
                                                      options.writeLimit.value_or(timings.webSocketWriteLimit));
  // From here the WebSocket layer keeps time: its handshake limit, then the idle limit with a
  // keep-alive ping at half of it.
  impl->lowest().expires_never();
  // The third field turns on keep-alive pings; with a 30 s idle limit a ping goes out after 15 s
  // of silence.
  const websocket::stream_base::timeout timeouts{options.handshakeLimit.value_or(timings.webSocketHandshakeLimit),
                                                 options.idleLimit.value_or(timings.webSocketIdleLimit), true};
  impl->visit([&](auto& ws) {
    ws.set_option(timeouts);
    // A message longer than maxMessageBytes fails the read instead of growing the buffer.
    ws.read_message_max(options.maxMessageBytes);
  });
  // The two variants are different stream types, so each branch instantiates its own handshake.
  if (auto* secure = std::get_if<detail::WebSocketImpl::Secure>(&impl->ws)) {
    co_await detail::handshakeOn(*secure, *url, headers, impl->where);
  } else {
    co_await detail::handshakeOn(std::get<detail::WebSocketImpl::Plain>(impl->ws), *url, headers, impl->where);
  }
  co_return WebSocketConnection(std::move(impl));
}

}  // namespace qm
