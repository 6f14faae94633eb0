/*
 * Parses absolute http, https, ws and wss URLs into scheme, host, port and target, and answers the
 * scheme, default-port and IP-literal questions. parseUrl splits the scheme at "://", ends the
 * authority at the first '/', '?' or '#', reads a bracketed IPv6 literal or a plain name with an
 * optional port, then checks the path and query. Every rejection returns nullopt, never an
 * exception.
 */
#include "network/Url.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/ip/address.hpp>

namespace qm {
namespace {

// The longest DNS name; also keeps every host within the 255 bytes a SOCKS request can carry.
constexpr std::size_t kMaxHostLength = 253;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

bool isNameChar(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; }

// Printable ASCII other than space, so spaces, control bytes, DEL and any non-ASCII byte are
// refused in the target.
bool isTargetChar(unsigned char c) { return c > 0x20 && c < 0x7F; }

std::optional<std::uint16_t> parsePort(std::string_view text) {
  // Five digits at most keeps the sum far from overflow; "0" and "99999" are then refused, while a
  // leading zero as in "080" still gives 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + unsigned(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

bool isSecureScheme(std::string_view scheme) { return scheme == "https" || scheme == "wss"; }

std::uint16_t defaultPort(std::string_view scheme) { return isSecureScheme(scheme) ? 443 : 80; }

bool isIpLiteral(std::string_view host) {
  boost::system::error_code ec;
  (void)boost::asio::ip::make_address(std::string(host), ec);
  return !ec;
}

std::string Url::hostHeader() const {
  // A colon can only come from an IPv6 literal, since names cannot hold one; host "::1" with port
  // 8080 over http gives "[::1]:8080".
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != defaultPort(scheme)) out += ":" + std::to_string(port);
  return out;
}

std::optional<Url> parseUrl(std::string_view text) {
  const auto schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  Url url;
  url.scheme = lower(text.substr(0, schemeEnd));
  if (url.scheme != "http" && url.scheme != "https" && url.scheme != "ws" && url.scheme != "wss") return std::nullopt;

  std::string_view rest = text.substr(schemeEnd + 3);
  // No delimiter gives npos, which the min clamps to the length, so the whole rest is the
  // authority.
  const auto authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view tail = rest.substr(authorityEnd);

  std::string_view portText;
  bool hasPort = false;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view literal = authority.substr(1, close - 1);
    // The address parser reads a C string: a NUL inside the brackets would end the literal early
    // and the rest would ride along in the host, so only the address's own characters pass.
    const bool addressCharsOnly = std::all_of(literal.begin(), literal.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
    });
    if (!addressCharsOnly) return std::nullopt;
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(std::string(literal), ec);
    if (ec || !address.is_v6()) return std::nullopt;
    url.host = lower(literal);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
      hasPort = true;
    }
  } else {
    // The first colon ends the name; any later colon stays in the port text and fails the digit
    // check.
    const auto colon = authority.find(':');
    const std::string_view name = authority.substr(0, colon);
    if (name.empty() || name.size() > kMaxHostLength) return std::nullopt;
    // '@' is not a name character, so user info such as "user@host" is refused here.
    if (!std::all_of(name.begin(), name.end(), [](char c) { return isNameChar(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
    url.host = lower(name);
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      hasPort = true;
    }
  }
  if (url.host.empty()) return std::nullopt;
  if (hasPort) {
    const auto port = parsePort(portText);
    if (!port) return std::nullopt;
    url.port = *port;
  } else {
    url.port = defaultPort(url.scheme);
  }

  // The fragment is cut before the character check, so whatever follows '#' is never inspected.
  tail = tail.substr(0, tail.find('#'));
  if (!std::all_of(tail.begin(), tail.end(), [](char c) { return isTargetChar(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  if (tail.empty()) {
    url.target = "/";
  } else if (tail.front() == '?') {
    url.target = "/" + std::string(tail);
  } else {
    url.target = std::string(tail);
  }
  return url;
}

}  // namespace qm
