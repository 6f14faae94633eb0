/*
 * Signs and verifies HS256 compact tokens: three URL-safe Base64 parts joined by dots, the third
 * an HMAC-SHA256 of the first two. Signing always writes the same fixed header. Verification
 * checks the shape, the decoding, the algorithm, the signature in constant time, and then the exp,
 * nbf and iat claims against a clock and skew that the caller passes in. It returns the claims
 * object or a JwtError whose kind selects its message.
 */
#include "Jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

#include "util/Base64.h"
#include "util/BoundedJson.h"

namespace qm::gateway {
namespace {

// JWTs use URL-safe Base64 without fill; the shared helpers always use fill.
std::string b64url(std::string_view data) {
  std::string out = base64Encode(data, Base64Alphabet::UrlSafe);
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::optional<std::string> unb64url(std::string_view text) {
  // A length of 1 mod 4 cannot come from any byte string; other lengths get one or two '=' added,
  // so a 7-character part becomes 8 characters.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string padded(text);
  while (padded.size() % 4 != 0) padded.push_back('=');
  auto bytes = base64Decode(padded, Base64Alphabet::UrlSafe);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // HMAC takes a key of any length; out has room for EVP_MAX_MD_SIZE bytes, and len becomes 32 for
  // SHA-256.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &len);
  return std::string(reinterpret_cast<const char*>(out), len);
}

// A time claim in seconds. Any JSON number is read as the time it names; one beyond some 146
// billion years either way is held at that bound, so that converting it and comparing or
// subtracting it from the clock stays defined.
std::optional<std::int64_t> intClaim(const nlohmann::json& claims, const char* name) {
  // 2^62 seconds. A double such as 1e30 reads as 2^62, and NaN fails the first comparison and
  // reads as -2^62, so a NaN exp counts as expired.
  constexpr std::int64_t kBound = std::int64_t{1} << 62;
  auto it = claims.find(name);
  if (it == claims.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), kBound));
  if (it->is_number_integer()) return std::clamp<std::int64_t>(it->get<std::int64_t>(), -kBound, kBound);
  const double seconds = it->get<double>();
  if (!(seconds > -static_cast<double>(kBound))) return -kBound;
  if (!(seconds < static_cast<double>(kBound))) return kBound;
  // Fractions are truncated toward zero, so 1.9 reads as 1.
  return static_cast<std::int64_t>(seconds);
}

}  // namespace

std::string JwtError::message() const {
  switch (kind) {
    case Kind::Malformed: return "JWSError (CompactDecodeError Invalid number of parts: Expected 3 parts)";
    case Kind::BadSignature: return "JWSError JWSInvalidSignature";
    case Kind::Expired: return "JWT expired";
    case Kind::NotYetValid: return "JWT not yet valid";
    case Kind::IssuedInFuture: return "JWT issued at future";
    case Kind::Unsupported: return "JWSError (JWSUnsupportedAlgorithm)";
  }
  return "JWT invalid";
}

std::string signJwt(const nlohmann::json& claims, std::string_view secret) {
  const std::string signingInput = b64url(R"({"alg":"HS256","typ":"JWT"})") + "." + b64url(claims.dump());
  return signingInput + "." + b64url(hmacSha256(secret, signingInput));
}

// Only counts the dots; verifyJwt checks the parts themselves.
bool looksLikeJwt(std::string_view token) { return std::count(token.begin(), token.end(), '.') == 2; }

std::variant<nlohmann::json, JwtError> verifyJwt(std::string_view token, std::string_view secret, std::int64_t now,
                                                 std::int64_t skewSeconds) {
  using Kind = JwtError::Kind;
  if (!looksLikeJwt(token)) return JwtError{Kind::Malformed};
  const auto dot1 = token.find('.');
  const auto dot2 = token.find('.', dot1 + 1);
  const auto header = unb64url(token.substr(0, dot1));
  const auto payload = unb64url(token.substr(dot1 + 1, dot2 - dot1 - 1));
  const auto signature = unb64url(token.substr(dot2 + 1));
  if (!header || !payload || !signature) return JwtError{Kind::Malformed};
  const auto headerJson = parseBoundedJson(*header);
  if (!headerJson.is_object()) return JwtError{Kind::Malformed};
  const auto alg = headerJson.find("alg");
  if (alg == headerJson.end() || !alg->is_string() || alg->get<std::string>() != "HS256") {
    return JwtError{Kind::Unsupported};
  }

  // The MAC covers the encoded text up to the second dot as received, not a re-encoding, so any
  // change to those characters fails the check.
  const std::string expected = hmacSha256(secret, token.substr(0, dot2));
  // The size check comes first because CRYPTO_memcmp compares a fixed count of bytes; its time
  // does not depend on where they differ.
  if (signature->size() != expected.size() || CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return JwtError{Kind::BadSignature};
  }
  auto claims = parseBoundedJson(*payload);
  if (!claims.is_object()) return JwtError{Kind::Malformed};
  // A claim that is absent or not a number is not checked, so a token without exp does not expire
  // here. With now 1000 and skew 30, exp 970 is expired and exp 971 is not; the error carries now
  // - exp, here 30.
  if (auto exp = intClaim(claims, "exp"); exp && now - skewSeconds >= *exp) {
    return JwtError{Kind::Expired, now - *exp};
  }
  // nbf and iat get the same skew in the other direction: with now 1000 and skew 30, nbf 1030
  // passes and nbf 1031 is refused.
  if (auto nbf = intClaim(claims, "nbf"); nbf && now + skewSeconds < *nbf) return JwtError{Kind::NotYetValid};
  if (auto iat = intClaim(claims, "iat"); iat && now + skewSeconds < *iat) return JwtError{Kind::IssuedInFuture};
  return claims;
}

}  // namespace qm::gateway
