/*
 * Defines Connection's out-of-line members, which need the full ConnectionStream type. Also checks
 * whether a stream's socket is open with nothing waiting to be read.
 */
#include "network/Connection.h"

#include <sys/socket.h>

#include <cerrno>

#include "network/detail/ConnectionStream.h"

namespace qm {

Connection::Connection() = default;
Connection::Connection(std::unique_ptr<detail::ConnectionStream> stream, GateMode mode)
    : stream_(std::move(stream)), mode_(mode) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

std::unique_ptr<detail::ConnectionStream> Connection::release() { return std::move(stream_); }

bool Connection::secure() const { return stream_ && stream_->secure(); }

bool detail::ConnectionStream::idleAndOpen() {
  auto& socket = lowest().socket();
  if (!socket.is_open()) return false;
  // Bytes that TLS has already decrypted and buffered would not show on the socket, so they count
  // as pending data.
  if (auto* tls = std::get_if<TlsStream>(&stream); tls && SSL_pending(tls->native_handle()) > 0) return false;
  char probe = 0;
  const auto n = ::recv(socket.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  // A peek of 0 means the peer closed, and a positive count means unread bytes. Only "would block"
  // means open and idle.
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace qm
