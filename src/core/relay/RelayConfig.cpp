/*
 * Builds the relay settings from built-in values that non-empty environment variables override. It
 * strips trailing slashes from the address and derives the REST, auth and websocket addresses from
 * it.
 */
#include "relay/RelayConfig.h"

#include <cstdlib>

#include "util/Hex.h"

namespace qm {
namespace {

// A variable that is unset or set to an empty string falls back to the built-in value, so the
// environment can replace a setting but never blank it.
std::string fromEnvironment(const char* name, const char* builtIn) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(builtIn);
}

std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Query values here are our own key; still, encode anything outside the unreserved set.
std::string encodeQueryValue(const std::string& value) {
  std::string out;
  // The loop variable is unsigned char, which keeps std::isalnum defined for bytes above 127. Any
  // other byte becomes % and two upper-case hex digits, so a space becomes %20.
  for (const unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      appendHexByte(out, c, HexCase::Upper);
    }
  }
  return out;
}

}  // namespace

RelayConfig RelayConfig::fromBuildAndEnvironment() {
  return RelayConfig{withoutTrailingSlash(fromEnvironment("QUILLMERE_RELAY_URL", QM_RELAY_URL)),
                     fromEnvironment("QUILLMERE_RELAY_KEY", QM_RELAY_KEY),
                     fromEnvironment("QUILLMERE_CLIENT_KEYCARD", QM_CLIENT_KEYCARD)};
}

std::string RelayConfig::restUrl(const std::string& path) const { return url + "/rest/v1/" + path; }

std::string RelayConfig::authUrl(const std::string& path) const { return url + "/auth/v1/" + path; }

std::string RelayConfig::realtimeUrl() const {
  std::string base = url;
  if (base.rfind("https://", 0) == 0) {
    base = "wss://" + base.substr(8);
  } else if (base.rfind("http://", 0) == 0) {
    base = "ws://" + base.substr(7);
  }
  return base + "/realtime/v1/websocket?apikey=" + encodeQueryValue(publishableKey) + "&vsn=1.0.0";
}

}  // namespace qm
