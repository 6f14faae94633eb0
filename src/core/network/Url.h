// Absolute URLs of the schemes the network stack speaks (http, https, ws, wss), parsed strictly
// so that nothing taken from a URL can change the shape of a request line or a SOCKS request.
// Plain values, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct Url {
  std::string scheme;   // lower case: "http", "https", "ws" or "wss"
  std::string host;     // lower case, IPv6 literals without brackets
  std::uint16_t port;   // the explicit port, or the scheme's default
  std::string target;   // path and query, always beginning with "/"; no fragment

  // https and wss run over TLS.
  bool secure() const { return scheme == "https" || scheme == "wss"; }
  // The Host header: the host (bracketed when IPv6), with ":port" unless it is the default.
  std::string hostHeader() const;

  bool operator==(const Url&) const = default;
};

// nullopt for anything but an absolute URL of the four schemes with a host: no user info, a port
// between 1 and 65535, no spaces or control characters, a host of at most 253 characters.
std::optional<Url> parseUrl(std::string_view text);

bool isSecureScheme(std::string_view scheme);
std::uint16_t defaultPort(std::string_view scheme);
// True for a dotted IPv4 address or an IPv6 literal (without brackets).
bool isIpLiteral(std::string_view host);

}  // namespace qm
