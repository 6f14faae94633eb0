// Who is calling: the API key check of the edge and the token check of the REST layer. The
// configured publishable key (or a legacy anon token signed with our secret) is the API key; a
// bearer token is either that key (anonymous) or an access token we minted. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "HttpTypes.h"
#include "Jwt.h"
#include "RelayConfig.h"

namespace qm::gateway {

struct Caller {
  std::string role;        // "anon" or "authenticated"
  nlohmann::json claims;   // becomes request.jwt.claims
  bool authenticated() const { return role != "anon"; }
};

class RequestAuth {
 public:
  explicit RequestAuth(const RelayConfig& config) : config_(config) {}

  // True for the publishable key and for anon tokens signed with our secret.
  bool isApiKey(std::string_view key, std::int64_t now) const;

  // The edge's check: an apikey header (or query parameter) with a valid key; the refusal
  // otherwise.
  std::optional<Response> checkApiKey(const Incoming& in, std::int64_t now) const;

  // The caller of a REST request from its Authorization header; PostgREST's 401 when the bearer
  // token is neither the API key nor a valid token.
  std::variant<Caller, Response> restCaller(const Request& request, std::int64_t now) const;

  // For realtime: a token's claims, or why it was refused (role and exp are required).
  std::variant<nlohmann::json, JwtError> verifyAccessToken(std::string_view token, std::int64_t now) const;

  static std::int64_t nowSeconds();

 private:
  const RelayConfig& config_;
};

}  // namespace qm::gateway
