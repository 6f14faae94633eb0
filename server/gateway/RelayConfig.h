// The gateway's settings: read once at start from a KEY=VALUE file and the environment (the
// environment wins). A plain value; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qm::gateway {

std::size_t defaultDbPoolSize();

struct RelayConfig {
  std::string dbConninfo;      // QUILLMERE_RELAY_DB_CONNINFO, libpq connection string
  std::string jwtSecret;       // QUILLMERE_RELAY_JWT_SECRET, HS256 key, at least 32 characters
  std::string publishableKey;  // QUILLMERE_RELAY_PUBLISHABLE_KEY, the key clients send as apikey
  std::string listenAddress = "127.0.0.1";
  std::uint16_t port = 54321;  // 0 picks a free port (reported through --port-file)
  std::string publicUrl;       // issuer base of minted tokens; default http://<listen>:<port>
  std::chrono::seconds jwtExpiry{3600};
  std::size_t maxBodyBytes = 1024 * 1024;  // larger request bodies get 413
  // Database connections for requests; by default twice the machine's hardware threads (4 to 32):
  // more connections than the cores can run only lengthen the queue inside PostgreSQL.
  std::size_t dbPoolSize = defaultDbPoolSize();
  std::vector<std::string> trustedProxies;  // peers whose X-Forwarded-For is believed
  std::chrono::seconds retentionInterval{600};
  std::chrono::seconds socketIdle{60};  // a realtime socket silent this long is dropped
  std::chrono::milliseconds statementTimeout{15000};
};

// Parses KEY=VALUE lines (blank lines and lines starting with '#' ignored).
std::map<std::string, std::string> parseConfigText(const std::string& text);

// Builds the configuration from file values overlaid with environment values. Throws
// std::runtime_error naming the setting that is missing or invalid (never its value).
RelayConfig makeRelayConfig(const std::map<std::string, std::string>& fileValues,
                            const std::map<std::string, std::string>& environment);

// The QUILLMERE_RELAY_* variables of this process.
std::map<std::string, std::string> relayEnvironment();

}  // namespace qm::gateway
