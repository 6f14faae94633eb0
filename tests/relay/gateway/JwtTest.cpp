/*
 * Checks verifyJwt against three kinds of token: one minted elsewhere with a known secret, tokens
 * signed here with signJwt, and hand-built tokens whose header alone should get them refused.
 * verifyJwt returns either the claims as JSON or a JwtError whose kind names the refusal. Its
 * third argument is the current Unix time, so each case fixes its own clock.
 */
#include "server/gateway/Jwt.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "util/Base64.h"

namespace qm::gateway {
namespace {

const std::string kSecret = "super-secret-jwt-token-with-at-least-32-characters-long";

// JWT parts are unpadded URL-safe base64, so any trailing '=' padding is stripped.
std::string b64url(const std::string& text) {
  std::string out = base64Encode(text, Base64Alphabet::UrlSafe);
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// A token with this header and payload text, signed or not: the signature never matters for
// what is refused before it is checked.
std::string tokenWith(const std::string& header, const std::string& payload) {
  return b64url(header) + "." + b64url(payload) + ".c2ln";
}

TEST(Jwt, VerifiesTheWellKnownLocalAnonKey) {
  // The legacy anon key the platform's local tooling mints with its default secret.
  const std::string anon =
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZS1kZW1vIiwicm9sZSI6ImFub24iLCJleHAiOjE5ODM4MTI5OTZ9."
      "CRXP1A7WOeoJeXxjNni43kdQwgnWNReilDMblYTn_I0";
  auto claims = verifyJwt(anon, kSecret, 1700000000);
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(claims));
  EXPECT_EQ(std::get<nlohmann::json>(claims)["role"], "anon");
  // Appending one character to the secret turns the same token into a BadSignature error.
  EXPECT_EQ(std::get<JwtError>(verifyJwt(anon, kSecret + "x", 1700000000)).kind, JwtError::Kind::BadSignature);
}

TEST(Jwt, RefusesTokensThatDoNotHold) {
  const std::int64_t now = 1800000000;
  const std::string good = signJwt({{"role", "authenticated"}, {"exp", now + 60}, {"iat", now}}, kSecret);
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(verifyJwt(good, kSecret, now)));

  std::string tampered = good;
  // Flips the low bit of the third character of the payload part. The case below expects
  // BadSignature rather than Malformed, so the changed part still decodes and only the signature
  // check catches it.
  tampered[tampered.find('.') + 3] ^= 1;
  // Keeps the signed payload and signature but puts a different header in front, one the case
  // below names alg none. The expected refusal is Unsupported, not a signature failure.
  const std::string noneAlg = "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0." + good.substr(good.find('.') + 1);
  using Kind = JwtError::Kind;
  struct Case {
    const char* name;
    std::string token;
    std::int64_t at;
    Kind kind;
  };
  // good expires at now + 60, so at now + 91 it is 31 s past exp, one second beyond the 30 s skew;
  // the check below shows that now + 89 still passes. The header of 100000 nested brackets is
  // expected to come back as Malformed rather than fail in some other way.
  const std::vector<Case> cases = {
      {"two parts", "a.b", now, Kind::Malformed},
      {"not base64", "a!.b.c", now, Kind::Malformed},
      {"changed payload", tampered, now, Kind::BadSignature},
      {"alg none", noneAlg, now, Kind::Unsupported},
      {"alg a number", tokenWith(R"({"alg":1})", "{}"), now, Kind::Unsupported},
      {"alg null", tokenWith(R"({"alg":null})", "{}"), now, Kind::Unsupported},
      {"no alg", tokenWith(R"({"typ":"JWT"})", "{}"), now, Kind::Unsupported},
      {"header nested too deep", tokenWith(std::string(100000, '[') + std::string(100000, ']'), "{}"), now,
       Kind::Malformed},
      {"expired beyond the skew", good, now + 60 + 31, Kind::Expired},
      {"issued in the future", signJwt({{"role", "anon"}, {"iat", now + 120}}, kSecret), now, Kind::IssuedInFuture},
      {"not yet valid", signJwt({{"role", "anon"}, {"nbf", now + 120}}, kSecret), now, Kind::NotYetValid},
  };
  for (const auto& c : cases) {
    auto r = verifyJwt(c.token, kSecret, c.at);
    ASSERT_TRUE(std::holds_alternative<JwtError>(r)) << c.name;
    EXPECT_EQ(std::get<JwtError>(r).kind, c.kind) << c.name;
  }
  // Within the 30 s skew an expired token still passes; the error says how long ago it expired.
  EXPECT_TRUE(std::holds_alternative<nlohmann::json>(verifyJwt(good, kSecret, now + 60 + 29)));
  // With a fourth argument of 0, now + 100 is 40 s past exp (now + 60), and secondsExpired reports
  // exactly those 40 s.
  EXPECT_EQ(std::get<JwtError>(verifyJwt(good, kSecret, now + 100, 0)).secondsExpired, 40);
}

// The claims sit at the edges of JSON numbers: doubles near ±1e300, the largest uint64 and the
// smallest int64.
TEST(Jwt, ReadsTimeClaimsOfAnySize) {
  // Our own tokens, so only the times decide; numbers far beyond any clock keep their meaning.
  const std::int64_t now = 1800000000;
  using Kind = JwtError::Kind;
  struct Case {
    const char* name;
    nlohmann::json claims;
    std::optional<Kind> refusal;
  };
  const std::vector<Case> cases = {
      {"exp in a far future (float)", {{"exp", 1e300}}, std::nullopt},
      {"exp in a far future (unsigned)", {{"exp", std::numeric_limits<std::uint64_t>::max()}}, std::nullopt},
      {"exp in a far past (float)", {{"exp", -1e300}}, Kind::Expired},
      {"exp at the smallest integer", {{"exp", std::numeric_limits<std::int64_t>::min()}}, Kind::Expired},
      {"nbf in a far future", {{"nbf", 1e300}}, Kind::NotYetValid},
      {"iat in a far future", {{"iat", std::numeric_limits<std::uint64_t>::max()}}, Kind::IssuedInFuture},
      {"iat in a far past", {{"iat", -1e300}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = verifyJwt(signJwt(c.claims, kSecret), kSecret, now);
    if (!c.refusal) {
      EXPECT_TRUE(std::holds_alternative<nlohmann::json>(r)) << c.name;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<JwtError>(r)) << c.name;
    EXPECT_EQ(std::get<JwtError>(r).kind, *c.refusal) << c.name;
    // secondsExpired is never negative, even when exp is int64 min. In that case now - exp would
    // overflow a signed 64-bit subtraction.
    EXPECT_GT(std::get<JwtError>(r).secondsExpired, -1) << c.name;
  }
}

}  // namespace
}  // namespace qm::gateway
