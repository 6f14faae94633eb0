// HS256 JSON Web Tokens: minting the access tokens of anonymous sign-ins and checking the
// tokens that requests and realtime sockets present. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace qm::gateway {

// Why a token was refused; message() gives the text PostgREST reports for it.
struct JwtError {
  enum class Kind { Malformed, BadSignature, Expired, NotYetValid, IssuedInFuture, Unsupported };
  Kind kind;
  std::int64_t secondsExpired = 0;  // for Expired: how long ago
  std::string message() const;
};

std::string signJwt(const nlohmann::json& claims, std::string_view secret);

// Checks the structure, the HS256 signature (constant-time) and exp / nbf / iat against `now`
// (unix seconds) with `skewSeconds` of tolerance. Other algorithms, "none" included, are
// refused. Returns the claims.
std::variant<nlohmann::json, JwtError> verifyJwt(std::string_view token, std::string_view secret,
                                                 std::int64_t now, std::int64_t skewSeconds = 30);

// A quick shape test: three dot-separated parts.
bool looksLikeJwt(std::string_view token);

}  // namespace qm::gateway
