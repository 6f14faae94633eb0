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

  // Abuse limits. Counted per client address (the peer, or what a trusted proxy forwards):
  // anonymous sign-ups, as the hosted auth service allows them by default ...
  std::size_t signupLimit = 30;
  std::chrono::seconds signupWindow{3600};
  // ... and every REST call (procedures and inserts): an emergency brake far above what a
  // client sends, answered with QM_IP_EMERGENCY_LIMIT, on which clients pause for an hour.
  std::size_t addressLimit = 6000;
  std::chrono::seconds addressWindow{60};
  // Realtime: channels one socket may join (the hosted service allows 100), sockets with
  // channels one identity (a signed-in user, or a room's device on the API key) may hold.
  std::size_t maxChannelsPerSocket = 100;
  std::size_t maxSocketsPerIdentity = 20;
  // How long a channel outlives its token's expiry without a fresh access_token.
  std::chrono::seconds tokenGrace{0};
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
