/*
 * Accepts TCP connections and serves each one on its own detached coroutine, which reads requests
 * one at a time under body, header and idle-time limits. Each parsed request has its transfer
 * coding and target checked, then goes to the router; a websocket upgrade instead hands the stream
 * to the upgrader and the loop ends. Exceptions from the router become database-unavailable or
 * internal-error answers, so the connection survives them. Oversized requests and those with an
 * unknown body length are answered through refuseAndClose, and the connection then ends.
 */
#include "HttpServer.h"

#include <algorithm>
#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "PgConnection.h"
#include "RestErrors.h"
#include "util/Log.h"

namespace qm::gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {
const Logger kHttpServerLog{"RelayGateway: "};
// A kept-alive connection with no request for this long is closed.
constexpr auto kIdleLimit = std::chrono::seconds(60);
// After refusing an oversized request: how long and how much of its rest is read and dropped.
constexpr auto kDrainLimit = std::chrono::seconds(2);
// With the 16 KiB sink this is at most 512 reads, unless the time limit ends the drain first.
constexpr std::size_t kMaxDrainBytes = 8 * 1024 * 1024;
}  // namespace

namespace {

// "chunked", in any case, with optional white space around it.
bool onlyChunked(std::string coding) {
  // When the text is all white space, the first erase empties it and the second erases nothing,
  // because npos + 1 wraps to 0; the empty text then is not "chunked".
  coding.erase(0, coding.find_first_not_of(" \t"));
  coding.erase(coding.find_last_not_of(" \t") + 1);
  return boost::beast::iequals(coding, "chunked");
}

}  // namespace

// The answer is written under the deadline set before the request was read; only the drain gets
// its own kDrainLimit.
asio::awaitable<void> HttpServer::refuseAndClose(beast::tcp_stream& stream, Response response) {
  beast::error_code ignored;
  co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
  // Closing while the client still sends would reset the connection and could destroy the
  // answer before it is read: stop sending, then read and drop what is still coming, bounded.
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  std::array<char, 16 * 1024> sink;
  std::size_t drained = 0;
  stream.expires_after(kDrainLimit);
  // Draining stops at end of stream, at any read error including the deadline, or after
  // kMaxDrainBytes; the stream belongs to serve and closes when serve returns.
  while (drained < kMaxDrainBytes) {
    auto [readError, n] = co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    if (readError) break;
    drained += n;
  }
}

HttpServer::HttpServer(asio::any_io_executor executor, const RelayConfig& config, Router router, Upgrader upgrader)
    : config_(config), acceptor_(executor), router_(std::move(router)), upgrader_(std::move(upgrader)) {}

// A configured port of 0 lets the system pick one, which local_endpoint reports; these calls are
// synchronous and throw on failure.
std::uint16_t HttpServer::listen() {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(config_.listenAddress), config_.port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  return acceptor_.local_endpoint().port();
}

// Only operation_aborted, from the acceptor being closed or cancelled, ends the loop; other accept
// errors are skipped so that accepting goes on. no_delay turns off Nagle so that small answers are
// not held back.
asio::awaitable<void> HttpServer::acceptLoop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    socket.set_option(asio::ip::tcp::no_delay(true));
    asio::co_spawn(acceptor_.get_executor(), serve(std::move(socket)), asio::detached);
  }
}

std::string HttpServer::clientAddress(const std::string& peer, const Request& request, const RelayConfig& config) {
  const bool trusted = std::find(config.trustedProxies.begin(), config.trustedProxies.end(), peer) !=
                       config.trustedProxies.end();
  if (!trusted) return peer;
  auto forwarded = headerValue(request, "x-forwarded-for");
  if (!forwarded || forwarded->empty()) return peer;
  std::string first = forwarded->substr(0, forwarded->find(','));
  first.erase(0, first.find_first_not_of(' '));
  first.erase(first.find_last_not_of(' ') + 1);
  return first.empty() ? peer : first;
}

asio::awaitable<void> HttpServer::serve(asio::ip::tcp::socket socket) {
  beast::error_code ignored;
  const std::string peer = socket.remote_endpoint(ignored).address().to_string();
  beast::tcp_stream stream(std::move(socket));
  // The buffer outlives each iteration because a read can take in bytes of a pipelined next
  // request, and the next parser must see them.
  beast::flat_buffer buffer;
  for (;;) {
    // Each request gets a fresh parser, since a parser reads one message; the limits make
    // async_read fail with body_limit or header_limit rather than buffer the whole request.
    http::request_parser<http::string_body> parser;
    parser.body_limit(config_.maxBodyBytes);
    parser.header_limit(kMaxHeaderBytes);
    stream.expires_after(kIdleLimit);
    auto [ec, bytes] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (ec == http::error::body_limit || ec == http::error::header_limit) {
      Request head = parser.get();
      head.keep_alive(false);
      co_await refuseAndClose(stream, edgeError(head, http::status::payload_too_large, "Request size limit exceeded"));
      co_return;
    }
    // Any other error, such as the idle deadline passing or the client closing, ends the loop.
    if (ec) break;
    Incoming in{parser.release(), {}, {}};
    // For example, "gzip, chunked" is refused with 501, while " Chunked " passes.
    if (auto coding = headerValue(in.request, "transfer-encoding"); coding && !onlyChunked(*coding)) {
      // Only chunked is understood. With another coding the body's length is unknown, and
      // reading on would take the body for the next request (RFC 9112, 6.1 and 6.3).
      in.request.keep_alive(false);
      co_await refuseAndClose(stream, edgeError(in.request, http::status::not_implemented,
                                                "Unsupported transfer coding: " + *coding));
      co_return;
    }
    in.clientAddress = clientAddress(peer, in.request, config_);
    auto target = RequestTarget::parse(in.request.target());
    Response response;
    if (!target) {
      // No route can read it: refused before any sees it (also for upgrades).
      response = restError(in.request, http::status::bad_request, "PGRST100",
                           "The request target is not a valid path and query");
    } else {
      in.target = std::move(*target);
      // The stream is moved into the upgrader, so serve must not use it again and returns.
      if (beast::websocket::is_upgrade(in.request)) {
        co_await upgrader_(std::move(stream), std::move(in));
        co_return;
      }
      try {
        response = co_await router_(in);
      } catch (const PgConnectionError& e) {
        kHttpServerLog(std::string("database unavailable: ") + e.what());
        response = databaseUnavailable(in.request);
      } catch (const std::exception& e) {
        kHttpServerLog(std::string("request failed: ") + e.what());
        response = restError(in.request, http::status::internal_server_error, "XX000", "Internal server error");
      }
    }
    // The write gets a fresh deadline, so time the handler spent is not counted against it.
    stream.expires_after(kIdleLimit);
    auto [writeError, written] = co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
    // jsonResponse copies the request's keep_alive, so an HTTP/1.0 request without keep-alive ends
    // the loop after its answer.
    if (writeError || !response.keep_alive()) break;
  }
  // Closes the sending side so the client sees end of stream; the socket closes when the stream is
  // destroyed.
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace qm::gateway
