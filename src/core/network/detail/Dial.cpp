/*
 * Opens connections for the network module. connectByName resolves a host name through the
 * operating system and then connects, connectToAddress connects to a parsed address literal, and
 * startTls wraps a connected TCP stream in a client TLS session and runs the handshake, so a
 * TcpStream from either connect function is what startTls takes. One steady-clock deadline bounds
 * every step: withTimeout bounds the lookup, and the stream's expiry bounds connecting and
 * handshaking. Failures become NetworkError through throwIoError, with a fallback kind naming the
 * step.
 */
#include "network/detail/Dial.h"

#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "network/Url.h"
#include "network/detail/IoErrors.h"
#include "util/WithTimeout.h"

namespace qm::detail {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Builds the "host:port" text for error messages; for example "example.org" and 443 give
// "example.org:443".
std::string target(const std::string& host, std::uint16_t port) { return host + ":" + std::to_string(port); }

// getaddrinfo cannot be interrupted; the lookup runs in its own frame so that a caller past its
// deadline can leave while the lookup finishes in the background.
asio::awaitable<tcp::resolver::results_type> resolve(std::string host, std::uint16_t port) {
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [ec, results] =
      co_await resolver.async_resolve(host, std::to_string(port), asio::as_tuple(asio::use_awaitable));
  // throwIoError may pick a more specific kind than resolve, and it rethrows a cancellation as a
  // system_error.
  if (ec) throwIoError(ec, NetworkErrorKind::resolve, "Resolving " + host);
  co_return results;
}

}  // namespace

asio::awaitable<TcpStream> connectByName(std::string host, std::uint16_t port, Deadline deadline) {
  const auto now = std::chrono::steady_clock::now();
  // A deadline that has already passed fails at once, before any lookup starts, which also keeps
  // the duration handed to withTimeout positive.
  if (deadline <= now) throw NetworkError(NetworkErrorKind::timeout, "Connecting to " + target(host, port) + ": timed out");
  tcp::resolver::results_type results;
  try {
    // withTimeout reports an expired lookup as TimeoutError, which is turned into a NetworkError
    // of kind timeout just below.
    results = co_await withTimeout(resolve(host, port), deadline - now);
  } catch (const TimeoutError&) {
    throw NetworkError(NetworkErrorKind::timeout, "Resolving " + host + ": timed out");
  }
  TcpStream stream(co_await asio::this_coro::executor);
  // A single expiry covers the whole connect, which tries the resolved endpoints in turn until one
  // succeeds.
  stream.expires_at(deadline);
  // Only success matters here, so the endpoint that answered is discarded.
  auto [ec, endpoint] = co_await stream.async_connect(results, asio::as_tuple(asio::use_awaitable));
  if (ec) throwIoError(ec, NetworkErrorKind::connect, "Connecting to " + target(host, port));
  (void)endpoint;
  co_return stream;
}

asio::awaitable<TcpStream> connectToAddress(std::string address, std::uint16_t port, Deadline deadline,
                                            NetworkErrorKind failureKind) {
  boost::system::error_code parseError;
  const auto ip = asio::ip::make_address(address, parseError);
  // A bad literal is reported with the caller's failureKind, the same kind as failing to reach
  // that address.
  if (parseError) throw NetworkError(failureKind, "Not an address: " + address);
  TcpStream stream(co_await asio::this_coro::executor);
  stream.expires_at(deadline);
  auto [ec] = co_await stream.async_connect(tcp::endpoint(ip, port), asio::as_tuple(asio::use_awaitable));
  if (ec) throwIoError(ec, failureKind, "Connecting to " + target(address, port));
  co_return stream;
}

asio::awaitable<TlsStream> startTls(TcpStream tcp, asio::ssl::context& context, std::string host, Deadline deadline) {
  TlsStream tls(std::move(tcp), context);
  // SNI carries names only (RFC 6066); an address literal is matched against the certificate's
  // IP entries instead.
  if (!isIpLiteral(host) && SSL_set_tlsext_host_name(tls.native_handle(), host.c_str()) != 1) {
    throw NetworkError(NetworkErrorKind::tls, "TLS with " + host + ": cannot set the server name");
  }
  tls.set_verify_mode(asio::ssl::verify_peer);
  // The peer certificate must match the host, as a name or as an IP entry for literals.
  tls.set_verify_callback(asio::ssl::host_name_verification(host));
  // TLS has no timer of its own, so the deadline is set on the TCP layer beneath it and bounds
  // every read and write of the handshake.
  boost::beast::get_lowest_layer(tls).expires_at(deadline);
  auto [ec] = co_await tls.async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  if (ec) throwIoError(ec, NetworkErrorKind::tls, "TLS handshake with " + host);
  co_return tls;
}

}  // namespace qm::detail
