// Network-module internal: the stream inside a Connection. The lowest layer is always a Beast
// tcp_stream, whose expiry is the deadline of whatever operation runs on the connection.
// Used on the core loop only, like the Connection that owns it.
#pragma once

#include <variant>

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace qm::detail {

using TcpStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<TcpStream>;

struct ConnectionStream {
  explicit ConnectionStream(TcpStream tcp) : stream(std::move(tcp)) {}
  explicit ConnectionStream(TlsStream tls) : stream(std::move(tls)) {}

  std::variant<TcpStream, TlsStream> stream;

  TcpStream& lowest() {
    return std::visit([](auto& s) -> TcpStream& { return boost::beast::get_lowest_layer(s); }, stream);
  }
  bool secure() const { return std::holds_alternative<TlsStream>(stream); }
  // True when the peer has not closed an idle connection and sent nothing unexpected on it:
  // a readable idle socket means end of stream or stray bytes, and the connection is unusable.
  bool idleAndOpen();
};

}  // namespace qm::detail
