/*
 * Implements WebSocketConnection as a handle to a shared WebSocketImpl holding a plain or TLS
 * Beast stream. Reads go straight to the stream, one at a time by a flag; writes and the close run
 * through impl->writes under a time limit, and a write that times out closes the socket. Each
 * operation holds its own shared_ptr to the impl, so work abandoned by a timeout or outliving the
 * handle still has a live stream, while the handle's destructor and move-assignment only close the
 * socket.
 */
#include "network/WebSocketConnection.h"

#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "network/detail/IoErrors.h"
#include "network/detail/WebSocketImpl.h"
#include "network/detail/WebSocketSteps.h"
#include "util/WithTimeout.h"

namespace qm {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace detail {
namespace {

std::variant<WebSocketImpl::Plain, WebSocketImpl::Secure> wrap(ConnectionStream&& stream) {
  using Streams = std::variant<WebSocketImpl::Plain, WebSocketImpl::Secure>;
  // The inner stream is moved out: a TLS stream becomes the Secure variant, a TCP stream the Plain
  // one.
  if (auto* tls = std::get_if<TlsStream>(&stream.stream)) return Streams(std::in_place_type<WebSocketImpl::Secure>, std::move(*tls));
  return Streams(std::in_place_type<WebSocketImpl::Plain>, std::move(std::get<TcpStream>(stream.stream)));
}

template <class Ws>
asio::awaitable<void> writeOn(Ws& ws, const std::string& where, const std::string& data, bool binary) {
  // The flag is set per message, so a text write after a binary one goes out as text again.
  ws.binary(binary);
  auto [ec, n] = co_await ws.async_write(asio::buffer(data), asio::as_tuple(asio::use_awaitable));
  (void)n;
  // A failed write is reported with the closed kind and `where` naming the peer.
  if (ec) throwIoError(ec, NetworkErrorKind::closed, where + ": writing");
}

template <class Ws>
asio::awaitable<void> closeOn(Ws& ws) {
  auto [ec] = co_await ws.async_close(beast::websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
  (void)ec;  // the socket is closed below whatever the peer did
}

asio::awaitable<WebSocketMessage> readMessage(std::shared_ptr<WebSocketImpl> impl) {
  // The flag is checked and set before the first suspension, so a second read started while one
  // waits fails at once.
  if (impl->reading) throw std::logic_error("WebSocket: a read is already waiting");
  impl->reading = true;
  // The guard clears the flag on every exit, including when readOn throws, so a failed read does
  // not block the next one.
  struct Done {
    WebSocketImpl* impl;
    ~Done() { impl->reading = false; }
  } done{impl.get()};
  if (auto* secure = std::get_if<WebSocketImpl::Secure>(&impl->ws)) {
    auto message = co_await readOn(*secure, impl->where);
    co_return message;
  }
  auto message = co_await readOn(std::get<WebSocketImpl::Plain>(impl->ws), impl->where);
  co_return message;
}

// The operations below may be abandoned by a time limit and finish in the background, so they
// own everything they touch: the stream through `impl`, the bytes by value.
asio::awaitable<void> sendMessage(std::shared_ptr<WebSocketImpl> impl, std::string data, bool binary) {
  if (auto* secure = std::get_if<WebSocketImpl::Secure>(&impl->ws)) {
    co_await writeOn(*secure, impl->where, data, binary);
  } else {
    co_await writeOn(std::get<WebSocketImpl::Plain>(impl->ws), impl->where, data, binary);
  }
}

asio::awaitable<void> sendClose(std::shared_ptr<WebSocketImpl> impl) {
  if (auto* secure = std::get_if<WebSocketImpl::Secure>(&impl->ws)) {
    co_await closeOn(*secure);
  } else {
    co_await closeOn(std::get<WebSocketImpl::Plain>(impl->ws));
  }
}

asio::awaitable<void> writeMessage(std::shared_ptr<WebSocketImpl> impl, std::string data, bool binary) {
  const Millis limit = impl->writeLimit;
  // Named, not a temporary: GCC 12 destroys a closure passed as a prvalue to a coroutine twice.
  auto task = [impl, data = std::move(data), binary, limit]() mutable {
    return withTimeout(sendMessage(impl, std::move(data), binary), limit);
  };
  try {
    // The task is handed to the queue rather than awaited directly, so it runs after the writes
    // and close queued before it.
    co_await impl->writes.run(std::move(task));
  } catch (const TimeoutError&) {
    // Part of a frame may be out: the connection cannot carry another message.
    impl->abort();
    // Rethrown as NetworkError so callers handle a timed-out write like any other network failure.
    throw NetworkError(NetworkErrorKind::timeout, impl->where + ": writing: timed out");
  }
}

asio::awaitable<void> closeConnection(std::shared_ptr<WebSocketImpl> impl, Millis limit) {
  auto task = [impl, limit]() { return withTimeout(sendClose(impl), limit); };
  try {
    co_await impl->writes.run(std::move(task));
  } catch (const std::exception&) {
    // A peer that does not answer the close is simply cut off below.
  }
  // Runs whether the close succeeded, failed or timed out, so close() always ends with the socket
  // shut.
  impl->abort();
}

}  // namespace

WebSocketImpl::WebSocketImpl(ConnectionStream&& stream, GateMode gateMode, std::string target, Millis limit)
    : ws(wrap(std::move(stream))), mode(gateMode), where(std::move(target)), writeLimit(limit) {}

void WebSocketImpl::abort() {
  boost::system::error_code ignored;
  // Closing the bottom TCP socket skips any TLS or WebSocket closing exchange; pending
  // asynchronous operations on it complete with an error.
  lowest().socket().close(ignored);
}

}  // namespace detail

WebSocketConnection::WebSocketConnection() = default;
WebSocketConnection::WebSocketConnection(std::shared_ptr<detail::WebSocketImpl> impl) : impl_(std::move(impl)) {}
WebSocketConnection::WebSocketConnection(WebSocketConnection&&) noexcept = default;

WebSocketConnection& WebSocketConnection::operator=(WebSocketConnection&& other) noexcept {
  if (this != &other) {
    // The connection being replaced is cut off before the other's impl is taken, as the destructor
    // would do.
    if (impl_) impl_->abort();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

WebSocketConnection::~WebSocketConnection() {
  // Only the socket is closed; operations still holding the impl keep it alive until they finish
  // with errors.
  if (impl_) impl_->abort();
}

asio::awaitable<WebSocketMessage> WebSocketConnection::read() {
  if (!impl_) throw std::logic_error("WebSocket: not connected");
  // Not a coroutine, so a missing impl throws on the call itself, before any awaitable exists;
  // moved-from and default handles have none.
  return detail::readMessage(impl_);
}

asio::awaitable<void> WebSocketConnection::writeText(std::string text) {
  if (!impl_) throw std::logic_error("WebSocket: not connected");
  return detail::writeMessage(impl_, std::move(text), false);
}

asio::awaitable<void> WebSocketConnection::writeBinary(std::string bytes) {
  if (!impl_) throw std::logic_error("WebSocket: not connected");
  return detail::writeMessage(impl_, std::move(bytes), true);
}

asio::awaitable<void> WebSocketConnection::close(Millis limit) {
  // Unlike read and writes, a handle without an impl closes quietly.
  if (!impl_) co_return;
  co_await detail::closeConnection(impl_, limit);
}

bool WebSocketConnection::isOpen() const {
  return impl_ && impl_->visit([](auto& ws) { return ws.is_open(); });
}

// A handle without an impl reports direct.
GateMode WebSocketConnection::mode() const { return impl_ ? impl_->mode : GateMode::direct; }

}  // namespace qm
