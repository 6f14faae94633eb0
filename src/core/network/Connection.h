// One connected socket handed out by the network gate: plain TCP, TLS over TCP, or either of
// them through the Tor SOCKS tunnel. Move-only; destroying it closes the socket. Owned and used
// on the core loop; the HTTP and WebSocket clients are the only readers of its stream.
#pragma once

#include <memory>

#include "network/GatePolicy.h"

namespace qm {

namespace detail {
struct ConnectionStream;
}

class Connection {
 public:
  Connection();
  Connection(std::unique_ptr<detail::ConnectionStream> stream, GateMode mode);
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  explicit operator bool() const { return stream_ != nullptr; }
  // direct or tor: the mode the gate decided when this connection was opened.
  GateMode mode() const { return mode_; }
  bool secure() const;

  // Network-module internal.
  detail::ConnectionStream& stream() { return *stream_; }
  std::unique_ptr<detail::ConnectionStream> release();

 private:
  std::unique_ptr<detail::ConnectionStream> stream_;
  GateMode mode_ = GateMode::direct;
};

}  // namespace qm
