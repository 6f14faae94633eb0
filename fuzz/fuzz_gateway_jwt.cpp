// The gateway's token checks over arbitrary input, in two forms. As a token: verifyJwt and the
// realtime access-token check refuse it or hand back claims (an object), and never throw; what
// passes must carry our signature. As claims (JSON): a token we sign over them is accepted or
// refused only for its times, and the claims read back unchanged; the REST caller and the API
// key check read such a token without throwing, whatever the claims hold.
//   input: [mode] [bytes...]; mode even: the bytes are a token, odd: the claims
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "HttpTypes.h"
#include "Jwt.h"
#include "RelayConfig.h"
#include "RequestAuth.h"
#include "support/FuzzRun.h"
#include "util/BoundedJson.h"

using namespace qm;
using namespace qm::gateway;

namespace {

constexpr std::string_view kSecret = "fuzz-secret-fuzz-secret-fuzz-secret!";
constexpr std::int64_t kNow = 1'700'000'000;

const RelayConfig& config() {
  static const RelayConfig c = [] {
    RelayConfig made;
    made.jwtSecret = std::string(kSecret);
    made.publishableKey = "sb_publishable_fuzz";
    return made;
  }();
  return c;
}

// What the REST layer and the edge make of a bearer token and an API key.
void presentToRoutes(const std::string& token) {
  const RequestAuth auth(config());
  Request request{http::verb::post, "/rest/v1/rpc/f", 11};
  request.set(http::field::authorization, "Bearer " + token);
  request.set("apikey", token);
  (void)auth.restCaller(request, kNow);
  const auto target = RequestTarget::parse("/rest/v1/rpc/f");
  (void)auth.checkApiKey(Incoming{request, *target, "127.0.0.1"}, kNow);
  (void)auth.verifyAccessToken(token, kNow);
}

void checkToken(std::string_view token) {
  (void)looksLikeJwt(token);
  const auto verified = verifyJwt(token, kSecret, kNow);
  if (const auto* claims = std::get_if<nlohmann::json>(&verified)) {
    fuzz::require(claims->is_object(), "accepted claims that are not an object");
    // Only our key signs: the same token under another key is refused.
    fuzz::require(std::holds_alternative<JwtError>(verifyJwt(token, "another-secret-another-secret-000", kNow)),
                  "a token verified under two keys");
  }
  presentToRoutes(std::string(token));
}

void checkClaims(std::string_view text) {
  const auto claims = parseBoundedJson(text);
  if (!claims.is_object()) return;
  const std::string token = signJwt(claims, kSecret);
  const auto verified = verifyJwt(token, kSecret, kNow);
  if (const auto* error = std::get_if<JwtError>(&verified)) {
    fuzz::require(error->kind == JwtError::Kind::Expired || error->kind == JwtError::Kind::NotYetValid ||
                      error->kind == JwtError::Kind::IssuedInFuture,
                  "our own token refused for something else than its times");
    (void)error->message();
  } else {
    fuzz::require(std::get<nlohmann::json>(verified) == claims, "claims read back changed");
  }
  presentToRoutes(token);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    if (data[0] % 2 == 0) {
      checkToken(bytes);
    } else {
      checkClaims(bytes);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fuzz::fail("an exception from a token");
  }
  return 0;
}
