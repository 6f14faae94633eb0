/*
 * Builds and checks the bytes of a SOCKS5 client that offers only no-authentication and connects
 * by domain name. The pure helpers encode the greeting and the CONNECT request and interpret the
 * proxy's answers; socks5Exchange in Socks5Exchange.h uses them in order. socks5Connect adds the
 * deadline on a TCP stream.
 */
#include "network/detail/Socks5.h"

namespace qm::detail {
namespace {

namespace asio = boost::asio;

constexpr std::uint8_t kNoAuthentication = 0x00;
constexpr std::uint8_t kNoAcceptableMethods = 0xFF;
constexpr std::uint8_t kConnect = 0x01;
constexpr std::uint8_t kAddressIpv4 = 0x01;
constexpr std::uint8_t kAddressIpv6 = 0x04;

using socks5::kAddressDomain;
using socks5::kMaxDomainBytes;
using socks5::kVersion;
using socks5::proxyError;

}  // namespace

Bytes socks5Greeting() { return {kVersion, 1, kNoAuthentication}; }

Bytes socks5ConnectRequest(std::string_view host, std::uint16_t port) {
  // The name's length must fit the single length byte, so 1 to 255 bytes are accepted.
  if (host.empty() || host.size() > kMaxDomainBytes) proxyError("host name length not representable");
  // For example, "a.io" and port 443 give 05 01 00 03 04 'a' '.' 'i' 'o' 01 BB; the third byte is
  // the reserved zero.
  Bytes request{kVersion, kConnect, 0x00, kAddressDomain, static_cast<std::uint8_t>(host.size())};
  request.insert(request.end(), host.begin(), host.end());
  // The high byte goes first, so 443 (0x01BB) is sent as 0x01 then 0xBB.
  request.push_back(static_cast<std::uint8_t>(port >> 8));
  request.push_back(static_cast<std::uint8_t>(port & 0xFF));
  return request;
}

std::optional<std::string> socks5MethodProblem(std::uint8_t version, std::uint8_t method) {
  if (version != kVersion) return "answered with version " + std::to_string(version);
  if (method == kNoAcceptableMethods) return "no acceptable authentication method";
  // Any method other than no-authentication is refused, because that was the only one offered.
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
    // Four address bytes plus the two-byte port.
    case kAddressIpv4: return 4 + 2;
    case kAddressIpv6: return 16 + 2;
    default: return std::nullopt;
  }
}

asio::awaitable<void> socks5Connect(TcpStream& stream, std::string host, std::uint16_t port,
                                    std::chrono::steady_clock::time_point deadline) {
  // The absolute expiry bounds every read and write of the exchange together, not each one
  // separately.
  stream.expires_at(deadline);
  co_await socks5Exchange(stream, std::move(host), port);
}

}  // namespace qm::detail
