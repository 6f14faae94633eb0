/*
 * Serves a small SOCKS5 proxy on a LoopbackAcceptor. serve reads the greeting and the CONNECT
 * request a field at a time, records the request, and then answers according to behaviour_. In the
 * relay case it connects to the target and copies bytes both ways. Connections are served on the
 * acceptor thread while tests call requests() from another thread, hence the lock. Every early
 * return drops the client socket, which closes the connection.
 */
#include "support/network/RecordingSocksProxy.h"

#include "support/network/LoopbackAcceptor.h"

#include <array>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace qm::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

class RecordingSocksProxy::Impl {
 public:
  explicit Impl(Behaviour behaviour) : behaviour_(behaviour) {
    acceptor_.start([this](tcp::socket socket, std::size_t) { return serve(std::move(socket)); });
  }

  std::uint16_t port() const { return acceptor_.port(); }
  std::size_t connections() const { return acceptor_.accepted(); }
  std::vector<SocksRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Reads exactly n bytes, and returns false on any error or when the stream ends before n bytes
  // have arrived.
  static asio::awaitable<bool> readInto(tcp::socket& socket, std::uint8_t* into, std::size_t n) {
    auto [ec, got] = co_await asio::async_read(socket, asio::buffer(into, n), asio::as_tuple(asio::use_awaitable));
    (void)got;
    co_return !ec;
  }

  // Write errors are dropped, and the caller goes on as if the bytes were sent.
  static asio::awaitable<void> send(tcp::socket& socket, std::vector<std::uint8_t> bytes) {
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
    (void)ec;
    (void)n;
  }

  // Copies from one socket to the other until either side fails or reaches end of stream. It then
  // shuts down the sending half of `to`, so that socket's peer sees end of stream too.
  static asio::awaitable<void> pump(tcp::socket& from, tcp::socket& to) {
    std::array<char, 16384> buffer{};
    for (;;) {
      auto [ec, n] = co_await from.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      auto [wec, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), n), asio::as_tuple(asio::use_awaitable));
      (void)written;
      if (wec) break;
    }
    boost::system::error_code ignored;
    to.shutdown(tcp::socket::shutdown_send, ignored);
  }

  asio::awaitable<void> serve(tcp::socket client) {
    // silent holds the connection open, unread, until the proxy stops.
    if (behaviour_ == Behaviour::silent) {
      co_await acceptor_.waitForever();
      co_return;
    }
    std::array<std::uint8_t, 262> scratch{};
    // The greeting is version 5 and a method count. scratch[1] method bytes follow, at most 255,
    // and they fit after the first two bytes in the 262-byte scratch.
    bool ok = co_await readInto(client, scratch.data(), 2);
    if (!ok || scratch[0] != 5) co_return;
    ok = co_await readInto(client, scratch.data() + 2, scratch[1]);
    if (!ok) co_return;
    if (behaviour_ == Behaviour::noMethod) {
      {
        const std::vector<std::uint8_t> answer{5, 0xFF};
        co_await send(client, answer);
      }
      co_return;
    }
    {
      // Version 5, method 0: no authentication.
      const std::vector<std::uint8_t> answer{5, 0};
      co_await send(client, answer);
    }

    // The CONNECT header is version, command, reserved byte and address type; only the address
    // type is kept.
    ok = co_await readInto(client, scratch.data(), 4);
    if (!ok) co_return;
    SocksRequest request;
    request.addressType = scratch[3];
    // Type 3 is a length byte followed by that many name bytes. Type 1 reads four address bytes,
    // and every other type reads sixteen, which are recorded only as "(ipv6)".
    if (request.addressType == 3) {
      std::uint8_t length = 0;
      ok = co_await readInto(client, &length, 1);
      if (!ok) co_return;
      ok = co_await readInto(client, scratch.data(), length);
      if (!ok) co_return;
      request.host.assign(scratch.begin(), scratch.begin() + length);
    } else {
      const std::size_t length = request.addressType == 1 ? 4 : 16;
      ok = co_await readInto(client, scratch.data(), length);
      if (!ok) co_return;
      request.host = length == 4 ? asio::ip::make_address_v4(std::array<std::uint8_t, 4>{scratch[0], scratch[1], scratch[2], scratch[3]}).to_string()
                                 : std::string("(ipv6)");
    }
    ok = co_await readInto(client, scratch.data(), 2);
    if (!ok) co_return;
    // The port is big-endian: bytes 0x1F 0x90 give 0x1F90 = 8080.
    request.port = static_cast<std::uint16_t>(scratch[0] << 8 | scratch[1]);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    if (behaviour_ == Behaviour::refuse) {
      {
        // Reply 2 with address type 1 and a zero IPv4 address and port, ten bytes in all.
        const std::vector<std::uint8_t> answer{5, 2, 0, 1, 0, 0, 0, 0, 0, 0};
        co_await send(client, answer);
      }
      co_return;
    }
    if (behaviour_ == Behaviour::badReply) {
      {
        // Address type 9 is not one that SOCKS5 defines; only six bytes are sent.
        const std::vector<std::uint8_t> answer{5, 0, 0, 9, 0, 0};
        co_await send(client, answer);
      }
      co_return;
    }

    tcp::socket target(acceptor_.context());
    tcp::resolver resolver(acceptor_.context());
    // The recorded host is resolved by the proxy itself, so a domain name sent by the client is
    // looked up here. A resolve or connect failure is answered with reply 5 (connection refused).
    auto [rec, endpoints] = co_await resolver.async_resolve(request.host, std::to_string(request.port),
                                                             asio::as_tuple(asio::use_awaitable));
    boost::system::error_code cec = rec;
    if (!rec) {
      auto [connectError, endpoint] = co_await asio::async_connect(target, endpoints, asio::as_tuple(asio::use_awaitable));
      (void)endpoint;
      cec = connectError;
    }
    if (cec) {
      {
        const std::vector<std::uint8_t> answer{5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
        co_await send(client, answer);
      }
      co_return;
    }
    {
      const std::vector<std::uint8_t> answer{5, 0, 0, 1, 0, 0, 0, 0, 0, 0};
      co_await send(client, answer);
    }
    // Neither pump throws, so the && operator resumes only once both directions have ended.
    co_await (pump(client, target) && pump(target, client));
  }

  Behaviour behaviour_;
  mutable std::mutex mutex_;
  std::vector<SocksRequest> requests_;
  LoopbackAcceptor acceptor_;  // last: its thread stops before the members it serves with go
};

RecordingSocksProxy::RecordingSocksProxy(Behaviour behaviour) : impl_(std::make_unique<Impl>(behaviour)) {}
RecordingSocksProxy::~RecordingSocksProxy() = default;
std::uint16_t RecordingSocksProxy::port() const { return impl_->port(); }
std::size_t RecordingSocksProxy::connections() const { return impl_->connections(); }
std::vector<SocksRequest> RecordingSocksProxy::requests() const { return impl_->requests(); }

}  // namespace qm::test
