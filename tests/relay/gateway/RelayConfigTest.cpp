/*
 * Checks how makeRelayConfig builds a RelayConfig. parseConfigText reads KEY=VALUE text,
 * environment values override file values, defaults fill the rest, and invalid values throw
 * runtime_error naming the key. Two neighbours are covered too: HttpServer::clientAddress, which
 * honours x-forwarded-for only from listed proxies, and statusForSqlState, which maps SQL states
 * to HTTP statuses.
 */
#include "server/gateway/RelayConfig.h"

#include <gtest/gtest.h>

#include "server/gateway/HttpServer.h"
#include "server/gateway/RestErrors.h"

namespace qm::gateway {
namespace {

// Present in every test. Cases copy this map and change one key, so a refusal can be traced to
// that key.
const std::map<std::string, std::string> kRequired = {
    {"QUILLMERE_RELAY_DB_CONNINFO", "host=/tmp dbname=x"},
    {"QUILLMERE_RELAY_JWT_SECRET", std::string(40, 's')},
    {"QUILLMERE_RELAY_PUBLISHABLE_KEY", "sb_publishable_key"}};

TEST(RelayConfig, FileValuesUnderEnvironmentValues) {
  // Comment and blank lines are skipped, and spaces around '=' are trimmed. Only the first '='
  // splits a line, so the conninfo value keeps its own '='.
  auto file = parseConfigText("# comment\nQUILLMERE_RELAY_PORT = 7000\n\nQUILLMERE_RELAY_DB_CONNINFO=host=/a dbname=b\n");
  // std::map::insert leaves existing keys alone, so the file's DB_CONNINFO wins over the one in
  // kRequired.
  file.insert(kRequired.begin(), kRequired.end());
  // The second map overrides the first: its PORT 0 replaces the file's 7000, and the proxy list is
  // split on commas with surrounding spaces dropped.
  auto c = makeRelayConfig(file, {{"QUILLMERE_RELAY_PORT", "0"}, {"QUILLMERE_RELAY_TRUSTED_PROXIES", "127.0.0.1, ::1"}});
  EXPECT_EQ(c.port, 0);
  EXPECT_EQ(c.dbConninfo, "host=/a dbname=b");  // '=' inside a value is kept
  EXPECT_EQ(c.trustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(c.socketIdle, std::chrono::seconds(60));
}

TEST(RelayConfig, AbuseLimitsHaveDefaultsAndAreRead) {
  const auto defaults = makeRelayConfig(kRequired, {});
  EXPECT_EQ(defaults.signupLimit, 30u);
  EXPECT_EQ(defaults.signupWindow, std::chrono::seconds(3600));
  EXPECT_EQ(defaults.maxChannelsPerSocket, 100u);
  EXPECT_EQ(defaults.tokenGrace, std::chrono::seconds(0));
  // Each limit key sets one field, and the WINDOW_SECONDS and GRACE_SECONDS values become
  // std::chrono::seconds.
  const auto set = makeRelayConfig(kRequired, {{"QUILLMERE_RELAY_SIGNUP_LIMIT", "3"},
                                               {"QUILLMERE_RELAY_SIGNUP_WINDOW_SECONDS", "600"},
                                               {"QUILLMERE_RELAY_ADDRESS_LIMIT", "40"},
                                               {"QUILLMERE_RELAY_ADDRESS_WINDOW_SECONDS", "120"},
                                               {"QUILLMERE_RELAY_MAX_CHANNELS_PER_SOCKET", "2"},
                                               {"QUILLMERE_RELAY_MAX_SOCKETS_PER_IDENTITY", "3"},
                                               {"QUILLMERE_RELAY_TOKEN_GRACE_SECONDS", "5"}});
  EXPECT_EQ(set.signupLimit, 3u);
  EXPECT_EQ(set.signupWindow, std::chrono::seconds(600));
  EXPECT_EQ(set.addressLimit, 40u);
  EXPECT_EQ(set.addressWindow, std::chrono::seconds(120));
  EXPECT_EQ(set.maxChannelsPerSocket, 2u);
  EXPECT_EQ(set.maxSocketsPerIdentity, 3u);
  EXPECT_EQ(set.tokenGrace, std::chrono::seconds(5));
}

TEST(RelayConfig, RefusesMissingOrInvalidSettingsByName) {
  struct Case {
    const char* key;
    const char* value;
  };
  // Refused values include a secret that is too short, an empty key, a port above 65535, zero
  // sizes and limits, a negative window, and text where a number is expected.
  for (const auto& c : std::vector<Case>{{"QUILLMERE_RELAY_JWT_SECRET", "short"},
                                         {"QUILLMERE_RELAY_PUBLISHABLE_KEY", ""},
                                         {"QUILLMERE_RELAY_PORT", "70000"},
                                         {"QUILLMERE_RELAY_DB_POOL_SIZE", "0"},
                                         {"QUILLMERE_RELAY_SOCKET_IDLE_SECONDS", "soon"},
                                         {"QUILLMERE_RELAY_SIGNUP_LIMIT", "0"},
                                         {"QUILLMERE_RELAY_ADDRESS_WINDOW_SECONDS", "-5"},
                                         {"QUILLMERE_RELAY_MAX_CHANNELS_PER_SOCKET", "0"},
                                         {"QUILLMERE_RELAY_MAX_SOCKETS_PER_IDENTITY", "many"}}) {
    auto values = kRequired;
    values[c.key] = c.value;
    try {
      makeRelayConfig(values, {});
      ADD_FAILURE() << c.key << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
      // Apart from its key, the message must not contain the bad value, so a secret is not echoed.
      // The empty value is skipped because find of an empty string always succeeds.
      if (*c.value != '\0') {
        EXPECT_EQ(std::string(e.what()).find(c.value), std::string::npos) << "a value leaked: " << e.what();
      }
    }
  }
}

TEST(RelayConfig, ForwardedAddressOnlyFromTrustedProxies) {
  auto config = makeRelayConfig(kRequired, {{"QUILLMERE_RELAY_TRUSTED_PROXIES", "10.0.0.1"}});
  Request r;
  r.set("x-forwarded-for", "203.0.113.9, 10.0.0.1");
  EXPECT_EQ(HttpServer::clientAddress("10.0.0.1", r, config), "203.0.113.9");
  EXPECT_EQ(HttpServer::clientAddress("198.51.100.2", r, config), "198.51.100.2");
}

TEST(RestErrors, SqlStatesMapToPostgrestStatuses) {
  struct Case {
    const char* state;
    bool authenticated;
    int status;
  };
  // 42501 is the only state here that depends on the caller: 401 without authentication and 403
  // with it. States such as 40001 and XX000 give 500.
  for (const auto& c : std::vector<Case>{{"P0001", false, 400}, {"P0002", false, 500}, {"PT409", false, 409},
                                         {"23505", false, 409}, {"23503", false, 409}, {"23502", false, 400},
                                         {"42501", false, 401}, {"42501", true, 403}, {"42883", false, 404},
                                         {"42P01", false, 404}, {"08006", false, 503}, {"53300", false, 503},
                                         {"40001", false, 500}, {"XX000", false, 500}, {"22P02", false, 400}}) {
    EXPECT_EQ(static_cast<int>(statusForSqlState(c.state, c.authenticated)), c.status) << c.state;
  }
}

}  // namespace
}  // namespace qm::gateway
