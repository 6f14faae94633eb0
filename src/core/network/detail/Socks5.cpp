#include "network/detail/Socks5.h"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "network/NetworkError.h"
#include "network/detail/IoErrors.h"

namespace qm::detail {
namespace {

namespace asio = boost::asio;

constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kNoAuthentication = 0x00;
constexpr std::uint8_t kNoAcceptableMethods = 0xFF;
constexpr std::uint8_t kConnect = 0x01;
constexpr std::uint8_t kAddressIpv4 = 0x01;
constexpr std::uint8_t kAddressDomain = 0x03;
constexpr std::uint8_t kAddressIpv6 = 0x04;
// A domain name in a SOCKS request carries its length in one byte.
constexpr std::size_t kMaxDomainBytes = 255;

[[noreturn]] void proxyError(const std::string& what) {
  throw NetworkError(NetworkErrorKind::proxy, "SOCKS5 proxy: " + what);
}

asio::awaitable<void> readExactly(TcpStream& stream, std::uint8_t* into, std::size_t count) {
  auto [ec, n] = co_await asio::async_read(stream, asio::buffer(into, count), asio::as_tuple(asio::use_awaitable));
  if (ec) throwIoError(ec, NetworkErrorKind::proxy, "SOCKS5 proxy: reading the reply");
  (void)n;
}

asio::awaitable<void> writeAll(TcpStream& stream, const Bytes& bytes) {
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  if (ec) throwIoError(ec, NetworkErrorKind::proxy, "SOCKS5 proxy: sending the request");
  (void)n;
}

}  // namespace

Bytes socks5Greeting() { return {kVersion, 1, kNoAuthentication}; }

Bytes socks5ConnectRequest(std::string_view host, std::uint16_t port) {
  if (host.empty() || host.size() > kMaxDomainBytes) proxyError("host name length not representable");
  Bytes request{kVersion, kConnect, 0x00, kAddressDomain, static_cast<std::uint8_t>(host.size())};
  request.insert(request.end(), host.begin(), host.end());
  request.push_back(static_cast<std::uint8_t>(port >> 8));
  request.push_back(static_cast<std::uint8_t>(port & 0xFF));
  return request;
}

std::optional<std::string> socks5MethodProblem(std::uint8_t version, std::uint8_t method) {
  if (version != kVersion) return "answered with version " + std::to_string(version);
  if (method == kNoAcceptableMethods) return "no acceptable authentication method";
  if (method != kNoAuthentication) return "selected an authentication method we did not offer";
  return std::nullopt;
}

std::string socks5ReplyText(std::uint8_t code) {
  switch (code) {
    case 0x00: return "succeeded";
    case 0x01: return "general SOCKS server failure";
    case 0x02: return "connection not allowed by ruleset";
    case 0x03: return "network unreachable";
    case 0x04: return "host unreachable";
    case 0x05: return "connection refused";
    case 0x06: return "TTL expired";
    case 0x07: return "command not supported";
    case 0x08: return "address type not supported";
    default: return "unassigned reply code " + std::to_string(code);
  }
}

std::optional<std::size_t> socks5BoundAddressBytes(std::uint8_t addressType) {
  switch (addressType) {
    case kAddressIpv4: return 4 + 2;
    case kAddressIpv6: return 16 + 2;
    default: return std::nullopt;
  }
}

asio::awaitable<void> socks5Connect(TcpStream& stream, std::string host, std::uint16_t port,
                                    std::chrono::steady_clock::time_point deadline) {
  const Bytes request = socks5ConnectRequest(host, port);
  stream.expires_at(deadline);

  co_await writeAll(stream, socks5Greeting());
  std::array<std::uint8_t, 2> selection{};
  co_await readExactly(stream, selection.data(), selection.size());
  if (auto problem = socks5MethodProblem(selection[0], selection[1])) proxyError(*problem);

  co_await writeAll(stream, request);
  std::array<std::uint8_t, 4> head{};
  co_await readExactly(stream, head.data(), head.size());
  if (head[0] != kVersion) proxyError("reply with version " + std::to_string(head[0]));
  if (head[1] != 0x00) proxyError(socks5ReplyText(head[1]));

  // The bound address is of no use to us, but it must be consumed so that the tunnel's first
  // byte is the target's.
  std::size_t rest = 0;
  if (head[3] == kAddressDomain) {
    std::uint8_t length = 0;
    co_await readExactly(stream, &length, 1);
    rest = std::size_t(length) + 2;
  } else if (auto fixed = socks5BoundAddressBytes(head[3])) {
    rest = *fixed;
  } else {
    proxyError("reply with unknown address type " + std::to_string(head[3]));
  }
  std::array<std::uint8_t, kMaxDomainBytes + 2> bound{};
  co_await readExactly(stream, bound.data(), rest);
}

}  // namespace qm::detail
