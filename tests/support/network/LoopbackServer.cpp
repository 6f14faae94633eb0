/*
 * Runs test HTTP/1.1 and WebSocket servers on a LoopbackAcceptor. Impl loads the optional TLS
 * context, then starts the acceptor, whose thread runs serve for each connection. serve does the
 * TLS handshake when one is configured and hands the stream to serveHttp, which reads requests one
 * at a time, records each, asks the handler for a reply and acts on it. A WebSocket upgrade moves
 * the stream on to serveWebSocket. Recorded requests are written on the acceptor thread and read
 * from the test's thread, so every access takes the mutex.
 */
#include "support/network/LoopbackServer.h"

#include "support/network/LoopbackAcceptor.h"

#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace qm::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Names are compared without regard to case and the first match is returned, so a later duplicate
// header is never returned; no match gives nullopt.
std::optional<std::string> ServerRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (beast::iequals(key, name)) return value;
  }
  return std::nullopt;
}

ServerReply ServerReply::text(std::string body, int status) {
  ServerReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

ServerReply ServerReply::of(Action action) {
  ServerReply reply;
  reply.action = action;
  return reply;
}

ServerReply ServerReply::rawBytes(std::string bytes) {
  ServerReply reply;
  reply.action = Action::raw;
  reply.raw = std::move(bytes);
  return reply;
}

class LoopbackServer::Impl {
 public:
  // The TLS context is filled before start(), because serve reads tls_ on the acceptor thread as
  // soon as a connection arrives.
  Impl(Handler handler, Options options) : handler_(std::move(handler)), options_(std::move(options)) {
    if (options_.tls) {
      tls_.emplace(asio::ssl::context::tls_server);
      tls_->use_certificate_chain(asio::buffer(options_.tls->certificatePem));
      tls_->use_private_key(asio::buffer(options_.tls->privateKeyPem), asio::ssl::context::pem);
    }
    acceptor_.start([this](tcp::socket socket, std::size_t index) { return serve(std::move(socket), index); });
  }

  std::uint16_t port() const { return acceptor_.port(); }
  std::size_t accepted() const { return acceptor_.accepted(); }
  std::size_t closed() const { return acceptor_.finished(); }
  std::vector<ServerRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // With acceptOnly the socket is held until the server stops, with nothing read and no handshake;
  // returning from this coroutine destroys the stream and so closes the connection.
  asio::awaitable<void> serve(tcp::socket socket, std::size_t index) {
    if (options_.acceptOnly) {
      co_await acceptor_.waitForever();
      co_return;
    }
    if (tls_) {
      beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls_);
      // A failed handshake ends the connection before any HTTP exchange, so nothing is recorded
      // for it.
      auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      co_await serveHttp(stream, index);
    } else {
      beast::tcp_stream stream(std::move(socket));
      co_await serveHttp(stream, index);
    }
  }

  template <class Stream>
  asio::awaitable<void> serveHttp(Stream& stream, std::size_t index) {
    // One buffer serves the whole connection, so bytes of a following request that were read along
    // with the current one stay for the next parse.
    beast::flat_buffer buffer;
    for (std::size_t n = 0;; ++n) {
      // A fresh parser is made for each request. The body limit of 64 MiB (67,108,864 bytes) lets
      // large test uploads through. A read error or end of stream ends the connection.
      http::request_parser<http::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      auto [ec, bytes] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      (void)bytes;
      if (ec) co_return;
      auto request = parser.release();
      ServerRequest seen;
      seen.method = std::string(request.method_string());
      seen.target = std::string(request.target());
      for (const auto& field : request) seen.headers.emplace_back(field.name_string(), field.value());
      seen.body = request.body();
      seen.connection = index;
      seen.indexOnConnection = n;
      seen.webSocketUpgrade = websocket::is_upgrade(request);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(seen);
      }
      const ServerReply reply = handler_(seen);
      switch (reply.action) {
        case ServerReply::Action::silent:
          co_await acceptor_.waitForever();
          co_return;
        case ServerReply::Action::hangUp:
          co_return;
        // The raw bytes are written without HTTP framing, and the connection closes whether or not
        // the write succeeded.
        case ServerReply::Action::raw: {
          auto [wec, written] = co_await asio::async_write(stream, asio::buffer(reply.raw), asio::as_tuple(asio::use_awaitable));
          (void)wec;
          (void)written;
          co_return;
        }
        case ServerReply::Action::acceptWebSocket:
        case ServerReply::Action::acceptWebSocketThenIgnore:
          // The stream and the already parsed request move into the WebSocket, so the upgrade
          // request is not read a second time.
          co_await serveWebSocket(std::move(stream), std::move(request), reply);
          co_return;
        case ServerReply::Action::respond:
          break;
      }
      // 11 means HTTP/1.1. The connection stays open only when both the reply and the request
      // allow it, and prepare_payload sets Content-Length from the body.
      http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
      for (const auto& [name, value] : reply.headers) response.insert(name, value);
      response.body() = reply.body;
      response.keep_alive(reply.keepAlive && request.keep_alive());
      response.prepare_payload();
      auto [wec, written] = co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
      (void)written;
      if (wec || !response.keep_alive() || reply.closeAfterwards) co_return;
    }
  }

  template <class Stream>
  asio::awaitable<void> serveWebSocket(Stream&& stream, http::request<http::string_body> request, ServerReply reply) {
    websocket::stream<std::decay_t<Stream>> ws(std::move(stream));
    auto [ec] = co_await ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    // A non-empty body is sent as the first message; for example, body "hi" with messages {"a",
    // "b"} goes out as "hi", "a", "b".
    if (!reply.body.empty()) reply.messages.insert(reply.messages.begin(), reply.body);
    for (const auto& message : reply.messages) {
      auto [fec, n] = co_await ws.async_write(asio::buffer(message), asio::as_tuple(asio::use_awaitable));
      (void)n;
      if (fec) co_return;
    }
    // acceptWebSocketThenIgnore stops here, keeping the connection open without ever reading from
    // it.
    if (reply.action == ServerReply::Action::acceptWebSocketThenIgnore) {
      co_await acceptor_.waitForever();
      co_return;
    }
    beast::flat_buffer buffer;
    for (;;) {
      auto [rec, read] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
      (void)read;
      if (rec) co_return;
      // Each received message is echoed back as the same text or binary kind, and then the buffer
      // is emptied for the next one; any read or write error ends the connection.
      ws.binary(ws.got_binary());
      auto [wec, written] = co_await ws.async_write(buffer.data(), asio::as_tuple(asio::use_awaitable));
      (void)written;
      if (wec) co_return;
      buffer.consume(buffer.size());
    }
  }

  Handler handler_;
  Options options_;
  std::optional<asio::ssl::context> tls_;
  mutable std::mutex mutex_;
  std::vector<ServerRequest> requests_;
  LoopbackAcceptor acceptor_;  // last: its thread stops before the members it serves with go
};

LoopbackServer::LoopbackServer(Handler handler, Options options)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(options))) {}

LoopbackServer::~LoopbackServer() = default;

std::uint16_t LoopbackServer::port() const { return impl_->port(); }

std::string LoopbackServer::url(std::string_view scheme, std::string_view host, std::string_view target) const {
  return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(port()) + std::string(target);
}

std::size_t LoopbackServer::acceptedConnections() const { return impl_->accepted(); }

std::size_t LoopbackServer::closedConnections() const { return impl_->closed(); }

std::vector<ServerRequest> LoopbackServer::requests() const { return impl_->requests(); }

}  // namespace qm::test
