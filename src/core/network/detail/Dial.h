// Network-module internal: the steps of opening a connection — resolve and connect, reach the
// SOCKS port, layer TLS with SNI and host-name verification. Every step ends by the deadline.
// Coroutines of the core loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>

#include "network/NetworkError.h"
#include "network/detail/ConnectionStream.h"

namespace qm::detail {

using Deadline = std::chrono::steady_clock::time_point;

// Resolves the host with the operating system and connects to the first address that answers.
boost::asio::awaitable<TcpStream> connectByName(std::string host, std::uint16_t port, Deadline deadline);

// Connects to an address literal (the Tor SOCKS port); no name resolution takes place.
boost::asio::awaitable<TcpStream> connectToAddress(std::string address, std::uint16_t port, Deadline deadline,
                                                   NetworkErrorKind failureKind);

// TLS client handshake: sends the host name (SNI, not for address literals) and verifies the
// certificate chain against the context's authorities and the certificate against the host.
boost::asio::awaitable<TlsStream> startTls(TcpStream tcp, boost::asio::ssl::context& context, std::string host,
                                           Deadline deadline);

}  // namespace qm::detail
