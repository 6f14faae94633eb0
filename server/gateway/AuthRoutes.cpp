/*
 * Serves the anonymous auth endpoints: handle dispatches by exact path and method to signup,
 * refresh, user and logout. Signup is limited per client address, and one statement creates the
 * user and its first refresh token. Refresh rotates that token within a session, and logout marks
 * the whole session signed out. The database holds only SHA-256 hex digests of refresh tokens,
 * while the plain token goes to the client inside the session body that session() builds around a
 * signed JWT. Every refusal goes through error(), whose body form depends on the client's API
 * version header.
 */
#include "AuthRoutes.h"

#include <openssl/evp.h>

#include "RestErrors.h"
#include "util/Base64.h"
#include "util/BoundedJson.h"
#include "util/Hex.h"
#include "util/Random.h"

namespace qm::gateway {

namespace asio = boost::asio;

namespace {

// The digest is hex-encoded; each query stores and looks up tokens by this digest, never the token
// itself.
std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  return toHex(ByteView(digest, len));
}

// 24 random bytes encode to 32 URL-safe Base64 characters, since 24 is a multiple of 3 and leaves
// nothing to pad.
std::string newRefreshToken() {
  std::string token = base64Encode(randomBytes(24), Base64Alphabet::UrlSafe);
  return token;
}

// The column order is relied on by every caller: value(0,0) is the id, 1 created_at, 2
// last_sign_in_at and 3 the metadata text, with the session id appended as column 4 where
// selected. The #>>'{}' unwraps the JSON scalar to plain text.
constexpr const char* kUserColumns =
    "u.id::text, to_json(u.created_at)#>>'{}', to_json(u.last_sign_in_at)#>>'{}', u.user_metadata::text";

}  // namespace

std::string AuthRoutes::issuer(const Request& req) const {
  if (!config_.publicUrl.empty()) return config_.publicUrl + "/auth/v1";
  return "http://" + headerValue(req, "host").value_or(config_.listenAddress) + "/auth/v1";
}

// With a version header: {"code":"not_found","message":...}. Without one, 404 gives
// {"code":404,"error_code":"not_found","msg":...}. x-sb-error-code is set either way, and the
// echoed version is fixed whatever the client sent.
Response AuthRoutes::error(const Request& req, http::status status, const std::string& code,
                           const std::string& message) const {
  // Clients that announce an API version get the current error form; others the legacy one.
  const auto version = headerValue(req, "x-supabase-api-version");
  nlohmann::json body;
  if (version) {
    body = {{"code", code}, {"message", message}};
  } else {
    body = {{"code", static_cast<int>(status)}, {"error_code", code}, {"msg", message}};
  }
  auto r = jsonResponse(req, status, body);
  r.set("x-sb-error-code", code);
  if (version) r.set("x-supabase-api-version", "2024-01-01");
  return r;
}

// updated_at repeats last_sign_in_at because no other update time is selected.
nlohmann::json AuthRoutes::userJson(const std::string& userId, const std::string& createdAt,
                                    const std::string& lastSignIn, const nlohmann::json& metadata) const {
  return {{"id", userId},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", ""},
          {"phone", ""},
          {"last_sign_in_at", lastSignIn},
          {"app_metadata", nlohmann::json::object()},
          {"user_metadata", metadata},
          {"identities", nlohmann::json::array()},
          {"created_at", createdAt},
          {"updated_at", lastSignIn},
          {"is_anonymous", true}};
}

// exp and expires_at are both now plus the configured expiry: with now 1000 and an expiry of 3600,
// exp is 4600 and expires_in is 3600. The refresh token is returned in plain only here.
Response AuthRoutes::session(const Request& req, const std::string& userId, const std::string& sessionId,
                             const std::string& refreshToken, const std::string& createdAt,
                             const std::string& lastSignIn, const nlohmann::json& metadata) const {
  const auto now = RequestAuth::nowSeconds();
  const auto expiresIn = static_cast<std::int64_t>(config_.jwtExpiry.count());
  nlohmann::json claims = {
      {"iss", issuer(req)},
      {"sub", userId},
      {"aud", "authenticated"},
      {"exp", now + expiresIn},
      {"iat", now},
      {"email", ""},
      {"phone", ""},
      {"app_metadata", nlohmann::json::object()},
      {"user_metadata", metadata},
      {"role", "authenticated"},
      {"aal", "aal1"},
      {"amr", nlohmann::json::array({{{"method", "anonymous"}, {"timestamp", now}}})},
      {"session_id", sessionId},
      {"is_anonymous", true}};
  nlohmann::json body = {{"access_token", signJwt(claims, config_.jwtSecret)},
                         {"token_type", "bearer"},
                         {"expires_in", expiresIn},
                         {"expires_at", now + expiresIn},
                         {"refresh_token", refreshToken},
                         {"user", userJson(userId, createdAt, lastSignIn, metadata)}};
  return jsonResponse(req, http::status::ok, body);
}

// Any other path, or a known path with the wrong method, falls through to a 404.
asio::awaitable<Response> AuthRoutes::handle(const Incoming& in) {
  const Request& req = in.request;
  const std::string& path = in.target.path();
  if (path == "/auth/v1/signup" && req.method() == http::verb::post) co_return co_await signup(in);
  if (path == "/auth/v1/token" && req.method() == http::verb::post) co_return co_await refresh(in);
  if (path == "/auth/v1/user" && req.method() == http::verb::get) co_return co_await user(req);
  if (path == "/auth/v1/logout" && req.method() == http::verb::post) co_return co_await logout(req);
  co_return error(req, http::status::not_found, "not_found", "Not found");
}

asio::awaitable<Response> AuthRoutes::signup(const Incoming& in) {
  const Request& req = in.request;
  // The limit is checked before the body is parsed, so a refused request costs no parse or
  // database work.
  if (!signups_.admit(in.clientAddress, AddressLimiter::Clock::now())) {
    // The hosted auth service's answer to too many sign-ups from one address.
    co_return error(req, http::status::too_many_requests, "over_request_rate_limit", "Request rate limit reached");
  }
  auto body = req.body().empty() ? nlohmann::json::object() : parseBoundedJson(req.body());
  if (!body.is_object()) co_return error(req, http::status::bad_request, "bad_json", "Could not parse request body as JSON");
  // A credential field refuses the sign-up even when its value is null, since only presence is
  // tested.
  if (body.contains("email") || body.contains("phone") || body.contains("password")) {
    co_return error(req, http::status::unprocessable_entity, "signup_disabled",
                    "Only anonymous sign-ins are supported by this relay");
  }
  // A missing or non-object "data" becomes {}, so the jsonb column always receives an object.
  nlohmann::json metadata = body.value("data", nlohmann::json::object());
  if (!metadata.is_object()) metadata = nlohmann::json::object();
  const std::string refreshToken = newRefreshToken();
  std::vector<std::optional<std::string>> params{metadata.dump(), sha256Hex(refreshToken)};
  // One statement inserts the user, then a refresh token for that user with a fresh session id.
  // Columns 0-3 are the user and column 4 is the session id.
  auto r = co_await pool_.query(
      std::string("with u as (insert into qm_gateway.users (user_metadata) values ($1::jsonb) returning *), "
                  "t as (insert into qm_gateway.refresh_tokens (token_hash, user_id, session_id) "
                  "select $2, id, gen_random_uuid() from u returning session_id) select ") +
          kUserColumns + ", t.session_id::text from u, t",
      std::move(params));
  if (!r.ok() || r.rows() != 1) co_return error(req, http::status::internal_server_error, "unexpected_failure", "Database error creating anonymous user");
  co_return session(req, r.value(0, 0), r.value(0, 4), refreshToken, r.value(0, 1), r.value(0, 2),
                    nlohmann::json::parse(r.value(0, 3)));
}

asio::awaitable<Response> AuthRoutes::refresh(const Incoming& in) {
  const Request& req = in.request;
  // grant_type is read from the query string, not the body.
  if (in.target.param("grant_type").value_or("") != "refresh_token") {
    co_return error(req, http::status::bad_request, "validation_failed", "Unsupported grant type");
  }
  auto body = parseBoundedJson(req.body());
  if (!body.is_object() || !body.contains("refresh_token") || !body["refresh_token"].is_string()) {
    co_return error(req, http::status::bad_request, "validation_failed", "Refresh token is required");
  }
  const std::string presented = body["refresh_token"].get<std::string>();
  const std::string next = newRefreshToken();
  // Rotation: the presented token is spent and a new one issued. Reuse of a spent token within
  // 10 s (a client retrying a refresh whose answer it lost) still succeeds, as on the hosted service.
  std::vector<std::optional<std::string>> params{sha256Hex(presented), sha256Hex(next)};
  // The "used" step marks the presented token revoked but keeps its first revocation time, so the
  // grace period counts from first use. With a first use at t=0, a retry at t=7 still matches and
  // gets another new token; one at t=12 matches nothing. The new token joins the same session, and
  // last_sign_in_at is updated.
  auto r = co_await pool_.query(
      std::string("with used as (update qm_gateway.refresh_tokens set revoked_at = coalesce(revoked_at, now()) "
                  "where token_hash = $1 and not signed_out "
                  "and (revoked_at is null or revoked_at > now() - interval '10 seconds') "
                  "returning user_id, session_id), "
                  "t as (insert into qm_gateway.refresh_tokens (token_hash, user_id, session_id) "
                  "select $2, user_id, session_id from used returning user_id, session_id), "
                  "u as (update qm_gateway.users set last_sign_in_at = now() where id in (select user_id from t) returning *) "
                  "select ") + kUserColumns + ", t.session_id::text from u join t on t.user_id = u.id",
      std::move(params));
  if (!r.ok()) co_return error(req, http::status::internal_server_error, "unexpected_failure", "Database error refreshing the session");
  // No row means the token is unknown, signed out, or spent beyond its grace. The second lookup
  // reports a known digest as already used, which also covers signed-out tokens, and anything
  // else, a failed lookup included, as not found.
  if (r.rows() != 1) {
    std::vector<std::optional<std::string>> lookup{sha256Hex(presented)};
    auto known = co_await pool_.query("select 1 from qm_gateway.refresh_tokens where token_hash = $1", std::move(lookup));
    if (known.ok() && known.rows() > 0) {
      co_return error(req, http::status::bad_request, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    }
    co_return error(req, http::status::bad_request, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  }
  co_return session(req, r.value(0, 0), r.value(0, 4), next, r.value(0, 1), r.value(0, 2),
                    nlohmann::json::parse(r.value(0, 3)));
}

asio::awaitable<Response> AuthRoutes::user(const Request& req) {
  const std::string authorization = headerValue(req, "authorization").value_or("");
  // The "Bearer " prefix is 7 characters and case-sensitive; any other header gives an empty token
  // to verify.
  const std::string token = authorization.rfind("Bearer ", 0) == 0 ? authorization.substr(7) : "";
  auto verified = auth_.verifyAccessToken(token, RequestAuth::nowSeconds());
  // Only the json alternative of the variant counts as a verified token.
  auto* claims = std::get_if<nlohmann::json>(&verified);
  if (claims == nullptr || !claims->contains("sub")) {
    co_return error(req, http::status::forbidden, "bad_jwt", "invalid JWT: unable to parse or verify signature");
  }
  std::vector<std::optional<std::string>> params{(*claims)["sub"].get<std::string>()};
  // Comparing id as text lets a sub that is not a UUID match no row instead of failing a cast.
  auto r = co_await pool_.query(std::string("select ") + kUserColumns + " from qm_gateway.users u where u.id::text = $1",
                                std::move(params));
  if (!r.ok() || r.rows() != 1) co_return error(req, http::status::forbidden, "user_not_found", "User from sub claim in JWT does not exist");
  co_return jsonResponse(req, http::status::ok,
                         userJson(r.value(0, 0), r.value(0, 1), r.value(0, 2), nlohmann::json::parse(r.value(0, 3))));
}

asio::awaitable<Response> AuthRoutes::logout(const Request& req) {
  const std::string authorization = headerValue(req, "authorization").value_or("");
  const std::string token = authorization.rfind("Bearer ", 0) == 0 ? authorization.substr(7) : "";
  auto verified = auth_.verifyAccessToken(token, RequestAuth::nowSeconds());
  // Without a verified token that holds a session id nothing is changed, yet the answer is still
  // 204.
  if (auto* claims = std::get_if<nlohmann::json>(&verified); claims != nullptr && claims->contains("session_id")) {
    std::vector<std::optional<std::string>> params{(*claims)["session_id"].get<std::string>()};
    // The whole family at once, spent tokens in their reuse grace included.
    co_await pool_.query(
        "update qm_gateway.refresh_tokens set signed_out = true, revoked_at = coalesce(revoked_at, now()) "
        "where session_id::text = $1",
        std::move(params));
  }
  co_return emptyResponse(req, http::status::no_content);
}

}  // namespace qm::gateway
