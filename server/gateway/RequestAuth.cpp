/*
 * Decides who is calling a request. The edge check takes an API key from the apikey header or
 * query parameter, and the REST check turns the Authorization bearer into a role and its claims.
 * Realtime verifies access tokens. Every check compares against the configured publishable key in
 * constant time and verifies tokens with the configured secret through verifyJwt, using a clock
 * value the caller passes in, such as one from nowSeconds.
 */
#include "RequestAuth.h"

#include <openssl/crypto.h>

#include <chrono>
#include <strings.h>

#include "RestErrors.h"

namespace qm::gateway {

namespace {
// CRYPTO_memcmp takes the same time wherever the bytes differ, so only the length comparison ends
// early.
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The token's role: `absent` without one, its JSON text when it is not a string (no role of
// that name exists, so it is refused like any other unknown role).
std::string roleOf(const nlohmann::json& claims, const std::string& absent) {
  const auto it = claims.find("role");
  if (it == claims.end()) return absent;
  // A non-string role is turned into its JSON text, so role 5 becomes "5" and role null becomes
  // "null".
  return it->is_string() ? it->get<std::string>() : it->dump();
}
}  // namespace

std::int64_t RequestAuth::nowSeconds() {
  // Wall-clock Unix seconds, the unit of a JWT's exp and iat claims.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool RequestAuth::isApiKey(std::string_view key, std::int64_t now) const {
  if (sameText(key, config_.publishableKey)) return true;
  // A value that is neither the key nor shaped like a token is refused without trying to verify
  // it.
  if (!looksLikeJwt(key)) return false;
  auto verified = verifyJwt(key, config_.jwtSecret, now);
  // A verified token counts as a key only when its role is exactly "anon". A missing role maps to
  // "" and is refused, and so is "authenticated".
  if (auto* claims = std::get_if<nlohmann::json>(&verified)) return roleOf(*claims, "") == "anon";
  return false;
}

std::optional<Response> RequestAuth::checkApiKey(const Incoming& in, std::int64_t now) const {
  const Request& request = in.request;
  auto key = headerValue(request, "apikey");
  // The query parameter is read only when the header is absent; an empty header is not replaced by
  // it.
  if (!key) key = in.target.param("apikey");
  if (!key || key->empty()) {
    return edgeError(request, http::status::unauthorized, "No API key found in request",
                     "No `apikey` request header or url param was found.");
  }
  if (!isApiKey(*key, now)) {
    return edgeError(request, http::status::unauthorized, "Invalid API key",
                     "Double check your Supabase `anon` or `service_role` API key.");
  }
  return std::nullopt;
}

std::variant<Caller, Response> RequestAuth::restCaller(const Request& request, std::int64_t now) const {
  const Caller anonymous{"anon", nlohmann::json{{"role", "anon"}}};
  auto authorization = headerValue(request, "authorization");
  // No Authorization header means the anonymous caller with claims {"role":"anon"}.
  if (!authorization || authorization->empty()) return anonymous;
  std::string_view value = *authorization;
  constexpr std::string_view kBearer = "Bearer ";
  // The scheme is compared without regard to case, so "bearer x" passes; "Basic x" or anything
  // shorter than seven characters gets the decode 401.
  if (value.size() < kBearer.size() || strncasecmp(value.data(), kBearer.data(), kBearer.size()) != 0) {
    return restError(request, http::status::unauthorized, "PGRST301", "JWSError (CompactDecodeError Invalid number of parts: Expected 3 parts)");
  }
  const std::string_view token = value.substr(kBearer.size());
  // The publishable key sent as the bearer is treated like no header at all.
  if (sameText(token, config_.publishableKey)) return anonymous;
  auto verified = verifyJwt(token, config_.jwtSecret, now);
  if (auto* error = std::get_if<JwtError>(&verified)) {
    auto r = restError(request, http::status::unauthorized, "PGRST301", error->message());
    r.set(http::field::www_authenticate, "Bearer error=\"invalid_token\", error_description=\"" + error->message() + "\"");
    return r;
  }
  auto claims = std::get<nlohmann::json>(std::move(verified));
  // Here a missing role means "anon", unlike isApiKey, where it refuses.
  const std::string role = roleOf(claims, "anon");
  // Only two roles pass; a token with role "service_role" gets 403 with 42501.
  if (role != "anon" && role != "authenticated") {
    // The REST layer would try to switch to that role and be refused.
    return restError(request, http::status::forbidden, "42501", "permission denied to set role \"" + role + "\"");
  }
  return Caller{role, std::move(claims)};
}

std::variant<nlohmann::json, JwtError> RequestAuth::verifyAccessToken(std::string_view token, std::int64_t now) const {
  auto verified = verifyJwt(token, config_.jwtSecret, now, 0);
  if (auto* claims = std::get_if<nlohmann::json>(&verified)) {
    // Even a token whose signature checks out is reported Malformed if it lacks role or exp;
    // errors from verifyJwt are passed on unchanged.
    if (!claims->contains("role") || !claims->contains("exp")) return JwtError{JwtError::Kind::Malformed};
  }
  return verified;
}

}  // namespace qm::gateway
