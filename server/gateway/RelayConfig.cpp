/*
 * Builds the relay's settings from two sources of key=value pairs: a config text parsed by
 * parseConfigText, and the process environment filtered by relayEnvironment. makeRelayConfig
 * merges them, with the environment winning. It checks each value and throws std::runtime_error
 * naming the first missing or invalid key. Keys that are not set keep the defaults of RelayConfig.
 */
#include "RelayConfig.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <stdexcept>
#include <thread>

// The POSIX process environment, which the standard headers do not declare.
extern char** environ;

namespace qm::gateway {
namespace {

std::string trim(const std::string& s) {
  // Only spaces, tabs and carriage returns are stripped, so CRLF line endings are removed; an
  // all-blank line gives an empty string.
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const auto end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

std::uint64_t number(const std::string& key, const std::string& value, std::uint64_t max) {
  std::uint64_t out = 0;
  const auto* end = value.data() + value.size();
  // from_chars takes only decimal digits. A sign, leading spaces, a suffix such as "5s", or a
  // value too large for 64 bits all throw, as does anything above max, such as port "65536".
  auto [ptr, ec] = std::from_chars(value.data(), end, out);
  if (ec != std::errc{} || ptr != end || out > max) throw std::runtime_error("invalid setting " + key);
  return out;
}

}  // namespace

std::map<std::string, std::string> parseConfigText(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = trim(line);
    // Blank lines, lines starting with # and lines without = are skipped without error.
    if (t.empty() || t[0] == '#') continue;
    const auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first =, so values may themselves contain =, and a repeated key keeps its last
    // value. For example, "  PORT = 8080\r" stores PORT as "8080".
    out[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
  }
  return out;
}

std::map<std::string, std::string> relayEnvironment() {
  std::map<std::string, std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    // Only variables with the relay prefix are taken, and their names keep the prefix, the same
    // keys the file uses.
    if (entry.rfind("QUILLMERE_RELAY_", 0) != 0) continue;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) out[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return out;
}

std::size_t defaultDbPoolSize() {
  // Twice the hardware threads, kept between 4 and 32: 8 threads give 16 and 24 give 32.
  // hardware_concurrency returns 0 when it cannot tell, which gives 4.
  return std::clamp<std::size_t>(2 * std::size_t{std::thread::hardware_concurrency()}, 4, 32);
}

RelayConfig makeRelayConfig(const std::map<std::string, std::string>& fileValues,
                            const std::map<std::string, std::string>& environment) {
  std::map<std::string, std::string> v = fileValues;
  // The environment overrides the file key by key.
  for (const auto& [k, value] : environment) v[k] = value;
  auto get = [&](const char* key) -> std::optional<std::string> {
    auto it = v.find(key);
    // An empty value counts as unset. So an empty environment variable hides the file's value, and
    // the default applies.
    if (it == v.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
  auto require = [&](const char* key) {
    auto value = get(key);
    if (!value) throw std::runtime_error(std::string("missing setting ") + key);
    return *value;
  };

  RelayConfig c;
  c.dbConninfo = require("QUILLMERE_RELAY_DB_CONNINFO");
  c.jwtSecret = require("QUILLMERE_RELAY_JWT_SECRET");
  // The length is counted in bytes.
  if (c.jwtSecret.size() < 32) throw std::runtime_error("QUILLMERE_RELAY_JWT_SECRET must have at least 32 characters");
  c.publishableKey = require("QUILLMERE_RELAY_PUBLISHABLE_KEY");
  if (auto s = get("QUILLMERE_RELAY_LISTEN")) c.listenAddress = *s;
  // The bound of 65535 keeps the cast to 16 bits lossless.
  if (auto s = get("QUILLMERE_RELAY_PORT")) c.port = static_cast<std::uint16_t>(number("QUILLMERE_RELAY_PORT", *s, 65535));
  if (auto s = get("QUILLMERE_RELAY_PUBLIC_URL")) c.publicUrl = *s;
  if (auto s = get("QUILLMERE_RELAY_JWT_EXPIRY_SECONDS")) {
    c.jwtExpiry = std::chrono::seconds(number("QUILLMERE_RELAY_JWT_EXPIRY_SECONDS", *s, 7 * 24 * 3600));
  }
  // Capped at 64 MiB.
  if (auto s = get("QUILLMERE_RELAY_MAX_BODY_BYTES")) c.maxBodyBytes = number("QUILLMERE_RELAY_MAX_BODY_BYTES", *s, 64u << 20);
  if (auto s = get("QUILLMERE_RELAY_DB_POOL_SIZE")) c.dbPoolSize = number("QUILLMERE_RELAY_DB_POOL_SIZE", *s, 100);
  // Checked even when the key is unset, so the default is held to the same rule.
  if (c.dbPoolSize == 0) throw std::runtime_error("invalid setting QUILLMERE_RELAY_DB_POOL_SIZE");
  if (auto s = get("QUILLMERE_RELAY_TRUSTED_PROXIES")) {
    std::istringstream in(*s);
    std::string item;
    // Comma-separated and trimmed, with empty items dropped: "a, ,b" gives a and b.
    while (std::getline(in, item, ',')) {
      item = trim(item);
      if (!item.empty()) c.trustedProxies.push_back(item);
    }
  }
  if (auto s = get("QUILLMERE_RELAY_RETENTION_INTERVAL_SECONDS")) {
    c.retentionInterval = std::chrono::seconds(number("QUILLMERE_RELAY_RETENTION_INTERVAL_SECONDS", *s, 86400));
    if (c.retentionInterval.count() == 0) throw std::runtime_error("invalid setting QUILLMERE_RELAY_RETENTION_INTERVAL_SECONDS");
  }
  if (auto s = get("QUILLMERE_RELAY_SOCKET_IDLE_SECONDS")) {
    c.socketIdle = std::chrono::seconds(number("QUILLMERE_RELAY_SOCKET_IDLE_SECONDS", *s, 3600));
    if (c.socketIdle.count() == 0) throw std::runtime_error("invalid setting QUILLMERE_RELAY_SOCKET_IDLE_SECONDS");
  }
  if (auto s = get("QUILLMERE_RELAY_STATEMENT_TIMEOUT_MS")) {
    // Zero is accepted here, unlike the intervals above.
    c.statementTimeout = std::chrono::milliseconds(number("QUILLMERE_RELAY_STATEMENT_TIMEOUT_MS", *s, 600000));
  }
  // Limits of zero would refuse everything: each is at least 1.
  auto positive = [&](const char* key, std::uint64_t max) -> std::optional<std::uint64_t> {
    auto s = get(key);
    if (!s) return std::nullopt;
    const auto n = number(key, *s, max);
    if (n == 0) throw std::runtime_error(std::string("invalid setting ") + key);
    return n;
  };
  auto count = [&](const char* key, std::uint64_t max, std::size_t& field) {
    if (auto n = positive(key, max)) field = static_cast<std::size_t>(*n);
  };
  auto seconds = [&](const char* key, std::uint64_t max, std::chrono::seconds& field) {
    if (auto n = positive(key, max)) field = std::chrono::seconds(*n);
  };
  count("QUILLMERE_RELAY_SIGNUP_LIMIT", 1000000, c.signupLimit);
  seconds("QUILLMERE_RELAY_SIGNUP_WINDOW_SECONDS", 7 * 86400, c.signupWindow);
  count("QUILLMERE_RELAY_ADDRESS_LIMIT", 100000000, c.addressLimit);
  seconds("QUILLMERE_RELAY_ADDRESS_WINDOW_SECONDS", 86400, c.addressWindow);
  count("QUILLMERE_RELAY_MAX_CHANNELS_PER_SOCKET", 10000, c.maxChannelsPerSocket);
  count("QUILLMERE_RELAY_MAX_SOCKETS_PER_IDENTITY", 10000, c.maxSocketsPerIdentity);
  // Zero is accepted: expiryLoop then closes a channel as soon as its token's exp is reached.
  if (auto s = get("QUILLMERE_RELAY_TOKEN_GRACE_SECONDS")) {
    c.tokenGrace = std::chrono::seconds(number("QUILLMERE_RELAY_TOKEN_GRACE_SECONDS", *s, 3600));
  }
  return c;
}

}  // namespace qm::gateway
