// Network-module internal: the client side of SOCKS version 5 (RFC 1928) as the gate speaks it
// to the Tor SOCKS port: only the no-authentication method, and CONNECT with the target as a
// domain name so that the proxy, never this machine, resolves it. Runs as a coroutine on the
// core loop, on the connection being dialled.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>

#include "network/detail/ConnectionStream.h"
#include "util/Bytes.h"

namespace qm::detail {

// VER 5, one method, NO AUTHENTICATION REQUIRED.
Bytes socks5Greeting();
// VER 5, CMD CONNECT, RSV, ATYP DOMAINNAME, the host's length and bytes, the port (network
// order). Throws NetworkError (proxy) for a host that is empty or longer than 255 bytes.
Bytes socks5ConnectRequest(std::string_view host, std::uint16_t port);
// nullopt when the method selection accepts no-authentication, else the reason it does not.
std::optional<std::string> socks5MethodProblem(std::uint8_t version, std::uint8_t method);
// The RFC 1928 text of a reply code ("succeeded", "connection refused", ...).
std::string socks5ReplyText(std::uint8_t code);
// Bytes that follow the first four bytes of a reply (bound address and port) for an address
// type; nullopt for a type RFC 1928 does not define. For a domain name the length byte comes
// first and is read separately.
std::optional<std::size_t> socks5BoundAddressBytes(std::uint8_t addressType);

// Runs greeting and CONNECT on a TCP stream already connected to the proxy. Every read and
// write ends by `deadline`. Throws NetworkError: proxy for a refusal or a malformed answer,
// timeout, closed.
boost::asio::awaitable<void> socks5Connect(TcpStream& stream, std::string host, std::uint16_t port,
                                           std::chrono::steady_clock::time_point deadline);

// The exchange of socks5Connect on any stream (the proxy's reply bytes are all outside input);
// the caller keeps time. On completion the stream's next byte is the target's.
template <class Stream>
boost::asio::awaitable<void> socks5Exchange(Stream& stream, std::string host, std::uint16_t port);

}  // namespace qm::detail

#include "network/detail/Socks5Exchange.h"
