// The errors of the network stack. Expected I/O failures become a NetworkError whose kind says
// what went wrong; a connection the gate refuses is a GateRefusal carrying the gate's fixed
// message, address and port. Plain values, any thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm {

enum class NetworkErrorKind {
  refused,    // the gate refused the attempt locally; nothing left the machine
  resolve,    // the host name could not be resolved
  connect,    // the TCP connection could not be opened
  proxy,      // the SOCKS proxy refused or answered something we do not understand
  tls,        // TLS handshake or certificate verification failed
  timeout,    // a deadline passed
  closed,     // the peer closed the connection before the exchange was complete
  malformed,  // the peer sent bytes that do not follow the protocol
  tooLarge,   // the peer sent more than the limit for that item
  rejected,   // the server answered a WebSocket upgrade with something other than 101
};

std::string_view toString(NetworkErrorKind kind);

class NetworkError : public std::runtime_error {
 public:
  NetworkError(NetworkErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  NetworkErrorKind kind() const { return kind_; }

 private:
  NetworkErrorKind kind_;
};

// A connection attempt refused by the gate: a socket error whose text is exactly the gate's
// message, reported against the address 127.0.0.1 and a port (0, or the creating gate's proxy
// port for fail-closed).
class GateRefusal : public NetworkError {
 public:
  GateRefusal(const std::string& message, std::uint16_t port)
      : NetworkError(NetworkErrorKind::refused, message), port_(port) {}
  std::string_view address() const { return "127.0.0.1"; }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
};

// A WebSocket upgrade answered with an HTTP status other than 101.
class WebSocketRejected : public NetworkError {
 public:
  WebSocketRejected(int status, const std::string& message)
      : NetworkError(NetworkErrorKind::rejected, message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace qm
