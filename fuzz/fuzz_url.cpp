// parseUrl over arbitrary text: an accepted URL has one of the four schemes, a lower-case host
// of at most 253 characters without anything that could end a request line or a SOCKS field, a
// port, and a target that starts with "/" and holds only visible ASCII; written back from its
// parts it parses to the same value.
#include <cstdint>
#include <string>
#include <string_view>

#include "network/Url.h"
#include "support/FuzzRun.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = parseUrl(text);
  if (!url) return 0;

  fuzz::require(url->scheme == "http" || url->scheme == "https" || url->scheme == "ws" || url->scheme == "wss",
                "a scheme we do not speak");
  fuzz::require(!url->host.empty() && url->host.size() <= 253, "a host of the wrong length");
  for (const char c : url->host) {
    const auto u = static_cast<unsigned char>(c);
    fuzz::require(u > 0x20 && u < 0x7F && c != '/' && c != '@' && c != '?' && c != '#', "a host that can break a request");
    fuzz::require(!(c >= 'A' && c <= 'Z'), "a host not in lower case");
  }
  fuzz::require(url->port >= 1, "port 0");
  fuzz::require(!url->target.empty() && url->target.front() == '/', "a target that does not start with /");
  for (const char c : url->target) {
    const auto u = static_cast<unsigned char>(c);
    fuzz::require(u > 0x20 && u < 0x7F && c != '#', "a target that can break a request line");
  }
  fuzz::require(url->secure() == isSecureScheme(url->scheme), "secure() disagrees with the scheme");

  const std::string again = url->scheme + "://" + url->hostHeader() + url->target;
  const auto reparsed = parseUrl(again);
  fuzz::require(reparsed.has_value() && *reparsed == *url, "written back, the URL reads differently");
  return 0;
}
