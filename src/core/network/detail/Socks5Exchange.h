// Network-module internal: the template behind socks5Exchange (declared in Socks5.h). Only
// Socks5.h includes this file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "network/NetworkError.h"
#include "network/detail/IoErrors.h"

namespace qm::detail {

namespace socks5 {

inline constexpr std::uint8_t kVersion = 5;
inline constexpr std::uint8_t kAddressDomain = 0x03;
// A domain name carries its length in one byte.
inline constexpr std::size_t kMaxDomainBytes = 255;

// A throwing helper, so the checks in the exchange can call it without a return on the error path.
[[noreturn]] inline void proxyError(const std::string& what) {
  throw NetworkError(NetworkErrorKind::proxy, "SOCKS5 proxy: " + what);
}

template <class Stream>
boost::asio::awaitable<void> readExactly(Stream& stream, std::uint8_t* into, std::size_t count) {
  namespace asio = boost::asio;
  // async_read completes only when all count bytes have arrived or an error occurs; a proxy that
  // closes early surfaces as eof and is classified closed.
  auto [ec, n] = co_await asio::async_read(stream, asio::buffer(into, count), asio::as_tuple(asio::use_awaitable));
  if (ec) throwIoError(ec, NetworkErrorKind::proxy, "SOCKS5 proxy: reading the reply");
  (void)n;
}

template <class Stream>
boost::asio::awaitable<void> writeAll(Stream& stream, const Bytes& bytes) {
  namespace asio = boost::asio;
  // async_write sends the whole buffer before completing, so a greeting or request is never
  // half-sent on success.
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  if (ec) throwIoError(ec, NetworkErrorKind::proxy, "SOCKS5 proxy: sending the request");
  (void)n;
}

}  // namespace socks5

template <class Stream>
boost::asio::awaitable<void> socks5Exchange(Stream& stream, std::string host, std::uint16_t port) {
  using namespace socks5;
  // Building the request before any write means an unrepresentable host fails without sending
  // anything to the proxy.
  const Bytes request = socks5ConnectRequest(host, port);

  co_await writeAll(stream, socks5Greeting());
  std::array<std::uint8_t, 2> selection{};
  co_await readExactly(stream, selection.data(), selection.size());
  // The method selection is two bytes: the version, then the chosen method.
  if (auto problem = socks5MethodProblem(selection[0], selection[1])) proxyError(*problem);

  co_await writeAll(stream, request);
  std::array<std::uint8_t, 4> head{};
  co_await readExactly(stream, head.data(), head.size());
  // The reply head is VER, REP, RSV, ATYP; the reserved byte is not checked.
  if (head[0] != kVersion) proxyError("reply with version " + std::to_string(head[0]));
  if (head[1] != 0x00) proxyError(socks5ReplyText(head[1]));

  // The bound address is of no use to us, but it must be consumed so that the tunnel's first
  // byte is the target's.
  std::size_t rest = 0;
  // A domain address is a length byte, the name, and then two port bytes; for example, a length of
  // 9 gives a rest of 11.
  if (head[3] == kAddressDomain) {
    std::uint8_t length = 0;
    co_await readExactly(stream, &length, 1);
    rest = std::size_t(length) + 2;
  } else if (auto fixed = socks5BoundAddressBytes(head[3])) {
    rest = *fixed;
  } else {
    proxyError("reply with unknown address type " + std::to_string(head[3]));
  }
  // Sized for the largest case, 255 + 2 = 257 bytes, which also holds the 6 or 18 bytes of the
  // fixed address types.
  std::array<std::uint8_t, kMaxDomainBytes + 2> bound{};
  co_await readExactly(stream, bound.data(), rest);
}

}  // namespace qm::detail
