/*
 * Checks RequestAuth::restCaller, which reads a REST request's bearer token and returns either a
 * Caller with its role or a refusal Response. It also checks isApiKey. Each case signs a token
 * with the relay secret and varies the role claim. Only anon and authenticated are admitted, and a
 * token with no role is taken as anon.
 */
#include "server/gateway/RequestAuth.h"

#include <gtest/gtest.h>

#include <optional>

namespace qm::gateway {
namespace {

constexpr std::int64_t kNow = 1800000000;

RelayConfig config() {
  RelayConfig c;
  c.jwtSecret = "super-secret-jwt-token-with-at-least-32-characters-long";
  c.publishableKey = "sb_publishable_test";
  return c;
}

Request withBearer(const std::string& token) {
  // 11 is HTTP/1.1 in Beast's version numbering.
  Request request{http::verb::post, "/rest/v1/rpc/f", 11};
  request.set(http::field::authorization, "Bearer " + token);
  return request;
}

TEST(RequestAuth, TheRoleOfOurTokenDecidesTheCaller) {
  const RelayConfig settings = config();
  const RequestAuth auth(settings);
  struct Case {
    const char* name;
    std::optional<nlohmann::json> role;  // none: no role claim
    std::optional<std::string> caller;
    http::status refusal = http::status::ok;
    bool apiKey = false;
  };
  const std::vector<Case> cases = {
      {"anon", "anon", "anon", http::status::ok, true},
      {"authenticated", "authenticated", "authenticated"},
      {"no role", std::nullopt, "anon"},
      {"another role", "service_role", std::nullopt, http::status::forbidden},
      // Not text: no such role, refused like one (these used to escape as exceptions).
      {"a number", 5, std::nullopt, http::status::forbidden},
      {"null", nlohmann::json(nullptr), std::nullopt, http::status::forbidden},
      {"an object", nlohmann::json{{"role", "anon"}}, std::nullopt, http::status::forbidden},
  };
  for (const auto& c : cases) {
    // exp a minute after kNow keeps every token unexpired, so only the role claim decides the
    // outcome.
    nlohmann::json claims = {{"exp", kNow + 60}};
    if (c.role) claims["role"] = *c.role;
    const std::string token = signJwt(claims, settings.jwtSecret);
    const auto caller = auth.restCaller(withBearer(token), kNow);
    if (c.caller) {
      ASSERT_TRUE(std::holds_alternative<Caller>(caller)) << c.name;
      EXPECT_EQ(std::get<Caller>(caller).role, *c.caller) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<Response>(caller)) << c.name;
      EXPECT_EQ(std::get<Response>(caller).result(), c.refusal) << c.name;
    }
    // isApiKey is true only for the anon token, even though the no-role token also becomes an anon
    // caller.
    EXPECT_EQ(auth.isApiKey(token, kNow), c.apiKey) << c.name;
  }
}

}  // namespace
}  // namespace qm::gateway
