// The hosted platform's REST and auth answers, as stock clients rely on them: shapes, status
// codes and error bodies for good and bad input.
#include "server/gateway/Jwt.h"
#include "support/RelayFixture.h"
#include "util/Base64.h"

namespace qm::test {
namespace {

class RestProtocol : public RelayFixture {
 protected:
  // The API key is sent both as apikey and as the bearer token, so requests to the auth routes
  // made with these headers carry no user session.
  static Headers authHeaders() {
    return {{"apikey", RelayEnv::get().key}, {"authorization", "Bearer " + RelayEnv::get().key},
            {"content-type", "application/json"}, {"x-supabase-api-version", "2024-01-01"}};
  }
  // Seconds since the epoch, the unit of a JWT exp claim; used both to build tokens that are
  // already expired or still valid and as the time at which tokens are verified.
  static std::int64_t now() { return std::time(nullptr); }
};

TEST_F(RestProtocol, AnonymousSignInAndRotatingRefresh) {
  auto session = signUp();
  // Every field of a session reply must be present; the loop names the missing key in the failure
  // message.
  for (const char* key : {"access_token", "refresh_token", "expires_in", "expires_at", "token_type", "user"}) {
    EXPECT_TRUE(session.contains(key)) << key;
  }
  EXPECT_EQ(session["token_type"], "bearer");
  EXPECT_EQ(session["user"]["is_anonymous"], true);
  // Checks the access token against the relay's secret at the current time. On success the variant
  // holds the claims, so holds_alternative fails the test when verification did not pass.
  auto verified = gateway::verifyJwt(session["access_token"].get<std::string>(), RelayEnv::get().jwtSecret, now());
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(verified));
  const auto claims = std::get<nlohmann::json>(verified);
  EXPECT_EQ(claims["role"], "authenticated");
  EXPECT_EQ(claims["sub"], session["user"]["id"]);

  // The body is kept so that the same refresh token, spent by this refresh, can be sent again
  // below.
  const std::string body = nlohmann::json{{"refresh_token", session["refresh_token"]}}.dump();
  auto refreshed = httpRequest("POST", "/auth/v1/token?grant_type=refresh_token", authHeaders(), body);
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  // A refresh rotates the token: the new refresh token differs from the spent one, while the user
  // stays the same.
  EXPECT_NE(refreshed.json()["refresh_token"], session["refresh_token"]);
  EXPECT_EQ(refreshed.json()["user"]["id"], session["user"]["id"]);

  // A spent token past the short reuse window is refused; an unknown one too.
  db.query("update qm_gateway.refresh_tokens set revoked_at = now() - interval '1 minute' where revoked_at is not null");
  // The spent token is refused only after its revoked_at has been pushed a minute back, past the
  // reuse window. The error code must appear both in the JSON body and in the x-sb-error-code
  // header.
  auto reused = httpRequest("POST", "/auth/v1/token?grant_type=refresh_token", authHeaders(), body);
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.json()["code"], "refresh_token_already_used");
  EXPECT_EQ(reused.headers["x-sb-error-code"], "refresh_token_already_used");
  // A token that was never issued gets a different code from one that has been spent.
  auto unknown = httpRequest("POST", "/auth/v1/token?grant_type=refresh_token", authHeaders(), R"({"refresh_token":"nope"})");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.json()["code"], "refresh_token_not_found");
  // Refresh tokens are kept only as digests.
  EXPECT_EQ(db.scalar("select count(*) from qm_gateway.refresh_tokens where token_hash = $1",
                      {refreshed.json()["refresh_token"].get<std::string>()}),
            "0");
}

// The shape of a response follows the procedure's return type. A scalar is a bare JSON value, a
// set is an array (an empty one is exactly "[]"), and a void procedure answers 204 with no body
// and no content-type header.
TEST_F(RestProtocol, ResultShapesFollowTheReturnType) {
  Member h = host();
  auto scalar = h.caller().rpc("check_room_access", nlohmann::json::object());
  EXPECT_EQ(scalar.status, 200);
  EXPECT_EQ(scalar.body, "\"alone\"");
  // Random arguments still produce 200 and an array, so this call is not answered as an error.
  auto set = RestCaller().rpc("join_server_room", {{"p_quota_id", randomId()}, {"p_code", sha256Hex(randomId())}});
  EXPECT_EQ(set.status, 200);
  EXPECT_TRUE(set.json().is_array());
  auto empty = h.caller().rpc("pull_room_history", nlohmann::json::object());
  EXPECT_EQ(empty.body, "[]");
  auto voidCall = RestCaller().rpc("power_wipe_plus", {{"p_quota_id", randomId()}});
  EXPECT_EQ(voidCall.status, 204);
  EXPECT_TRUE(voidCall.body.empty());
  EXPECT_EQ(voidCall.headers.count("content-type"), 0u);
  auto time = RestCaller().rpc("get_server_time", {{"p_quota_id", randomId()}});
  EXPECT_EQ(time.status, 200);
  // The server time comes back as a 27-character string, the same length the realtime tests check
  // for created_at.
  EXPECT_EQ(time.json().get<std::string>().size(), 27u);
}

TEST_F(RestProtocol, BadInputGetsThePlatformsErrorAndWritesNothing) {
  Member h = host();
  // The room count taken here must be unchanged at the end, so none of the refused requests wrote
  // a room.
  const std::string before = db.scalar("select count(*) from qm_private.rooms");
  // Expired an hour ago but signed with the relay's secret, so expiry is the only fault.
  std::string expired = gateway::signJwt({{"role", "authenticated"}, {"exp", now() - 3600}, {"sub", randomId()}},
                                       RelayEnv::get().jwtSecret);
  // The expiry is still ahead but the token is signed with another secret, so the signature is the
  // only fault.
  std::string forged = gateway::signJwt({{"role", "authenticated"}, {"exp", now() + 3600}}, "not-the-relay-secret-at-all-0000");
  const nlohmann::json publishArgs = {{"p_quota_id", randomId()}, {"p_room_id", randomId()}, {"p_device_id", randomId()}};

  struct Case {
    const char* name;
    std::string target;
    Headers headers;
    std::string body;
    int status;
    const char* code;  // PostgREST code, or "" for edge errors checked by message
    // nullptr skips the message check for cases where only the status and the code are pinned.
    const char* message;
  };
  // Valid REST headers. Each case differs from these by one header, added or removed through with
  // or without, so its failure comes from that header alone.
  Headers ok = RestCaller().headers();
  // Takes the headers by value, so ok itself is never changed.
  auto with = [&](Headers h2, const std::string& k, const std::string& v) {
    h2[k] = v;
    return h2;
  };
  auto without = [&](Headers h2, const std::string& k) {
    h2.erase(k);
    return h2;
  };
  const std::vector<Case> cases = {
      {"malformed json", "/rest/v1/rpc/publish_room", ok, "{\"p_quota_id\":", 400, "PGRST102", "Empty or invalid json"},
      {"array body", "/rest/v1/rpc/publish_room", ok, "[1,2]", 400, "PGRST102", "Empty or invalid json"},
      {"unknown procedure", "/rest/v1/rpc/drop_everything", ok, "{}", 404, "PGRST202",
       "Could not find the function public.drop_everything without parameters in the schema cache"},
      {"wrong argument name", "/rest/v1/rpc/get_server_time", ok, R"({"p_quota":"x"})", 404, "PGRST202",
       "Could not find the function public.get_server_time(p_quota) in the schema cache"},
      {"missing required argument", "/rest/v1/rpc/publish_room", ok, R"({"p_quota_id":"q"})", 404, "PGRST202", nullptr},
      {"wrong argument type", "/rest/v1/rpc/pull_room_history", h.caller().headers(), R"({"p_after_at":"not a time"})",
       400, "22007", nullptr},
      {"internal helper is not exposed", "/rest/v1/rpc/run_retention", ok, "{}", 404, "PGRST202", nullptr},
      {"trigger function is not callable", "/rest/v1/rpc/messages_before_insert", ok, "{}", 404, "PGRST202", nullptr},
      {"expired token", "/rest/v1/rpc/publish_room", with(ok, "authorization", "Bearer " + expired), publishArgs.dump(),
       401, "PGRST301", "JWT expired"},
      {"forged token", "/rest/v1/rpc/publish_room", with(ok, "authorization", "Bearer " + forged), publishArgs.dump(),
       401, "PGRST301", "JWSError JWSInvalidSignature"},
      {"garbage token", "/rest/v1/rpc/publish_room", with(ok, "authorization", "Bearer abc"), publishArgs.dump(), 401,
       "PGRST301", nullptr},
      {"missing api key", "/rest/v1/rpc/publish_room", without(ok, "apikey"), publishArgs.dump(), 401, "",
       "No API key found in request"},
      {"wrong api key", "/rest/v1/rpc/publish_room", with(ok, "apikey", "sb_publishable_wrong"), publishArgs.dump(), 401,
       "", "Invalid API key"},
      {"unexposed schema", "/rest/v1/rpc/publish_room", with(ok, "content-profile", "qm_private"), publishArgs.dump(),
       406, "PGRST106", "Invalid schema: qm_private"},
      {"missing keycard", "/rest/v1/rpc/publish_room", without(ok, "x-quillmere-keycard"), publishArgs.dump(), 401,
       "42501", "Invalid client keycard"},
      {"unknown table", "/rest/v1/rooms", ok, "{}", 404, "PGRST205", "Could not find the table 'public.rooms' in the schema cache"},
      {"unknown column", "/rest/v1/messages", ok, R"({"room_id":"r","nope":1})", 400, "PGRST204",
       "Could not find the 'nope' column of 'messages' in the schema cache"},
      {"unknown route", "/storage/v1/object", ok, "{}", 404, "", "no Route matched with those values"},
  };
  for (const auto& c : cases) {
    auto r = httpRequest("POST", c.target, c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    auto j = r.json();
    ASSERT_TRUE(j.is_object()) << c.name << ": " << r.body;
    // An empty code marks an error answered before the REST layer; only its message is checked.
    // Every other case must carry all four PostgREST error fields.
    if (*c.code != '\0') {
      EXPECT_EQ(j["code"], c.code) << c.name;
      for (const char* key : {"code", "details", "hint", "message"}) EXPECT_TRUE(j.contains(key)) << c.name << " " << key;
    }
    if (c.message != nullptr) {
      EXPECT_EQ(j["message"], c.message) << c.name;
    }
  }
  EXPECT_EQ(db.scalar("select count(*) from qm_private.rooms"), before);
}

TEST_F(RestProtocol, OversizedBodiesAreRefused) {
  // One MiB plus 16 bytes of spaces inside braces, which makes the body larger than one MiB.
  const std::string big(1024 * 1024 + 16, ' ');
  auto r = httpRequest("POST", "/rest/v1/rpc/get_server_time", RestCaller().headers(), "{" + big + "}");
  EXPECT_EQ(r.status, 413);
  // Headers beyond the limit are refused as well.
  std::string request = "POST /rest/v1/rpc/get_server_time HTTP/1.1\r\nHost: x\r\nx-big: " + std::string(20000, 'a') +
                        "\r\nContent-Length: 2\r\n\r\n{}";
  EXPECT_EQ(rawStatus(request), 413);
}

TEST_F(RestProtocol, InsertAnswersCreatedWithoutBodyAndHonoursRepresentationPrivileges) {
  Member h = host();
  auto minimal = send(h, {{"type", "event"}});
  EXPECT_EQ(minimal.status, 201);
  // With no prefer header, a successful insert is 201 with an empty body.
  EXPECT_TRUE(minimal.body.empty());
  // Rows are not readable through the REST layer, so asking for them back is refused.
  RestCaller c = h.caller();
  c.header("prefer", "return=representation");
  auto represented = c.insert({{"room_id", h.keys.roomId}, {"device_id", h.device}, {"payload", {{"type", "event"}}}});
  EXPECT_EQ(represented.status, 401);
  EXPECT_EQ(represented.json()["code"], "42501");
  // The count is 1, from the minimal insert alone, so the insert refused for representation left
  // no row behind.
  EXPECT_EQ(db.scalar("select count(*) from public.messages where room_id = $1", {h.keys.roomId}), "1");
}

TEST_F(RestProtocol, SignedInCallersRunAsAuthenticated) {
  auto session = signUp();
  Member h = member(newRoom());
  RestCaller c = h.caller();
  // The signed-in user's token replaces the API key as bearer, so the call runs under the
  // authenticated role; publishing a fresh room then answers 204.
  c.header("authorization", "Bearer " + session["access_token"].get<std::string>());
  auto r = c.rpc("publish_room", {{"p_quota_id", h.quota}, {"p_room_id", h.keys.roomId}, {"p_device_id", h.device},
                                  {"p_relay_auth", h.keys.digest()}});
  EXPECT_EQ(r.status, 204) << r.body;
  // A refused privilege is then 403 rather than 401.
  c.header("prefer", "return=representation");
  auto denied = c.insert({{"room_id", h.keys.roomId}, {"device_id", h.device}, {"payload", {{"type", "event"}}}});
  EXPECT_EQ(denied.status, 403);
}

// One request nested a quarter of a million levels deep used to take the whole relay down (the
// value was copied and printed recursively). Each is refused as bad JSON and the relay answers
// the next request.
TEST_F(RestProtocol, DeeplyNestedJsonIsRefusedAndTheRelayStaysUp) {
  // Balanced brackets, so the text is valid JSON by syntax but nested far past any depth a parser
  // should follow.
  const std::string deep = std::string(250000, '[') + std::string(250000, ']');
  Member h = host();
  struct Case {
    const char* name;
    std::string target;
    Headers headers;
    std::string body;
    int status;
    const char* code;
  };
  // One case for each route that parses a body. Each route answers with its own error code:
  // PostgREST codes for REST, and the auth service's codes for sign-up and refresh.
  const std::vector<Case> cases = {
      {"procedure argument", "/rest/v1/rpc/get_server_time", RestCaller().headers(), R"({"p_quota_id":)" + deep + "}",
       400, "PGRST102"},
      {"inserted row", "/rest/v1/messages", h.caller().headers(),
       R"({"room_id":")" + h.keys.roomId + R"(","payload":)" + deep + "}", 400, "PGRST102"},
      {"sign-up metadata", "/auth/v1/signup", authHeaders(), R"({"data":)" + deep + "}", 400, "bad_json"},
      {"refresh grant", "/auth/v1/token?grant_type=refresh_token", authHeaders(), R"({"refresh_token":)" + deep + "}",
       400, "validation_failed"},
  };
  for (const auto& c : cases) {
    auto r = httpRequest("POST", c.target, c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.json()["code"], c.code) << c.name << ": " << r.body.substr(0, 200);
    // A plain call after each refused request must still succeed, showing the relay is still
    // serving.
    EXPECT_EQ(RestCaller().rpc("get_server_time", {{"p_quota_id", randomId()}}).status, 200) << c.name;
  }
  // The deep insert stored nothing in the room.
  EXPECT_EQ(db.scalar("select count(*) from public.messages where room_id = $1", {h.keys.roomId}), "0");
}

// Tokens and bytes a client got wrong are the client's error, never the relay's.
TEST_F(RestProtocol, MalformedTokensAndBytesAreClientErrors) {
  // JWT segments are base64url with the padding removed, so trailing '=' characters are stripped.
  auto b64url = [](const std::string& text) {
    std::string out = base64Encode(text, Base64Alphabet::UrlSafe);
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
  };
  // The claims are valid on their own, with an exp well ahead, so only the header makes the token
  // bad.
  const std::string payload = b64url(R"({"role":"authenticated","exp":4000000000,"sub":"x"})");
  Headers rest = RestCaller().headers();
  Headers user = authHeaders();
  struct Case {
    const char* name;
    std::string target;
    Headers headers;
    int status;
    const char* code;
  };
  std::vector<Case> cases;
  // The alg value is a number, null or an array instead of a string. The same token must fail as a
  // client error on both sides: 401 PGRST301 on REST and 403 bad_jwt on the auth routes.
  for (const char* header : {R"({"alg":1})", R"({"alg":null})", R"({"alg":["HS256"]})"}) {
    const std::string token = b64url(header) + "." + payload + ".c2ln";
    Headers r = rest;
    r["authorization"] = "Bearer " + token;
    cases.push_back({header, "/rest/v1/rpc/get_server_time", r, 401, "PGRST301"});
    Headers u = user;
    u["authorization"] = "Bearer " + token;
    cases.push_back({header, "/auth/v1/user", u, 403, "bad_jwt"});
  }
  Headers badProfile = rest;
  // The bytes 0xFF and 0xFE never occur in UTF-8, so the schema name cannot be decoded.
  badProfile["content-profile"] = "\xff\xfe";
  cases.push_back({"schema header", "/rest/v1/rpc/get_server_time", badProfile, 400, "PGRST100"});
  // The percent escapes decode to those same bytes, first in the procedure name and then in a
  // column list.
  cases.push_back({"procedure name", "/rest/v1/rpc/%ff%fe", rest, 400, "PGRST100"});
  cases.push_back({"column list", "/rest/v1/messages?columns=%ff%fe", rest, 400, "PGRST100"});
  // Targets that are not a path and query: a broken escape, a lone '%', a fragment.
  cases.push_back({"escape in the path", "/rest/v1/rpc/get_server_time%zz", rest, 400, "PGRST100"});
  cases.push_back({"escape in the query", "/rest/v1/messages?columns=%4", rest, 400, "PGRST100"});
  cases.push_back({"lone percent", "/auth/v1/signup%", user, 400, "PGRST100"});
  cases.push_back({"fragment", "/rest/v1/rpc/get_server_time#x", rest, 400, "PGRST100"});
  for (const auto& c : cases) {
    // /auth/v1/user is read with GET; every other target is posted with "{}".
    auto r = httpRequest(c.target == "/auth/v1/user" ? "GET" : "POST", c.target, c.headers, "{}");
    EXPECT_EQ(r.status, c.status) << c.name << " " << c.target << ": " << r.body;
    EXPECT_EQ(r.json()["code"], c.code) << c.name << " " << c.target;
  }
}

// With a transfer coding the relay does not know, the body's length is unknown: the relay must
// not read the body as the next request (which would answer twice, or smuggle a request past a
// front that reads the message differently).
TEST_F(RestProtocol, UnknownTransferCodingIsRefusedAndTheConnectionClosed) {
  const auto& env = RelayEnv::get();
  // A complete second request sits where the first request's body would be. If the relay took the
  // unknown coding to mean there is no body, it would answer this request too.
  const std::string smuggled = "POST /rest/v1/rpc/get_server_time HTTP/1.1\r\nHost: x\r\napikey: " + env.key +
                               "\r\nx-quillmere-keycard: " + env.keycard + "\r\nContent-Length: 2\r\n\r\n{}";
  // A misspelled coding, a coding the relay does not decode, and a list whose last coding is not
  // chunked. In each case the body length cannot be determined.
  for (const char* coding : {"xchunked", "gzip", "chunked, gzip"}) {
    const std::string request = "POST /rest/v1/rpc/get_server_time HTTP/1.1\r\nHost: x\r\napikey: " + env.key +
                                "\r\nTransfer-Encoding: " + coding + "\r\n\r\n" + smuggled;
    const std::string answer = rawExchange(request);
    // The answer must begin with 501 and contain exactly one status line. Counting "HTTP/1.1 "
    // occurrences catches a second answer given to the smuggled request.
    EXPECT_EQ(answer.rfind("HTTP/1.1 501", 0), 0u) << coding << ": " << answer.substr(0, 80);
    std::size_t answers = 0;
    for (auto at = answer.find("HTTP/1.1 "); at != std::string::npos; at = answer.find("HTTP/1.1 ", at + 1)) ++answers;
    EXPECT_EQ(answers, 1u) << coding;
  }
  // Chunked itself still works.
  const std::string chunked = "POST /rest/v1/rpc/get_server_time HTTP/1.1\r\nHost: x\r\napikey: " + env.key +
                              "\r\nx-quillmere-keycard: " + env.keycard +
                              "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n";
  // The body is one 2-byte chunk followed by the terminating zero-length chunk.
  EXPECT_EQ(rawStatus(chunked), 200);
}

// Signing out ends the session at once: no refresh token of it works again, not even one spent
// a moment ago and still inside the reuse grace a retrying client is given.
TEST_F(RestProtocol, SignOutEndsTheWholeSession) {
  auto session = signUp();
  const std::string first = session["refresh_token"].get<std::string>();
  auto refresh = [&](const std::string& token) {
    return httpRequest("POST", "/auth/v1/token?grant_type=refresh_token", authHeaders(),
                       nlohmann::json{{"refresh_token", token}}.dump());
  };
  // The first refresh spends the original token without pushing it out of the reuse window, so
  // after logout it is refused even though the grace would otherwise still apply.
  auto rotated = refresh(first);
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  Headers signedIn = authHeaders();
  signedIn["authorization"] = "Bearer " + rotated.json()["access_token"].get<std::string>();
  // Logout is authorized by the rotated session's access token and answers 204.
  ASSERT_EQ(httpRequest("POST", "/auth/v1/logout", signedIn, "").status, 204);
  // Both the spent token and the current one now fail.
  for (const auto& token : {first, rotated.json()["refresh_token"].get<std::string>()}) {
    EXPECT_EQ(refresh(token).status, 400);
  }
  // Another sign-in is not touched.
  auto other = signUp();
  // A separate sign-in still refreshes, so logout ends only its own session.
  EXPECT_EQ(refresh(other["refresh_token"].get<std::string>()).status, 200);
}

// Run with small limits (relay.limits): three sign-ups and twenty REST calls per address.
class RestLimits : public RelayFixture {};

TEST_F(RestLimits, SignUpsAreLimitedPerClientAddress) {
  // A fresh random address for each run keeps counts from other tests from reaching this one. With
  // a limit of three, the fourth sign-up is the first one refused.
  const std::string address = "signup-" + randomId();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(signUpFrom(address).status, 200) << i;
  const auto refused = signUpFrom(address);
  EXPECT_EQ(refused.status, 429);
  // The refused body is compared whole: exactly these two fields and nothing more.
  EXPECT_EQ(refused.json(), nlohmann::json({{"code", "over_request_rate_limit"}, {"message", "Request rate limit reached"}}));
  EXPECT_EQ(refused.headers.at("x-sb-error-code"), "over_request_rate_limit");
  // A different address is still admitted, so the count is kept per address.
  EXPECT_EQ(signUpFrom("signup-" + randomId()).status, 200);
}

TEST_F(RestLimits, AnEmergencyLimitPerAddressCoversEveryProcedureAndInsert) {
  Member h = host();
  const std::string address = "flood-" + randomId();
  // x-forwarded-for supplies the client address that the emergency limit counts. A random address
  // starts the count at zero.
  RestCaller flood = h.caller().header("x-forwarded-for", address);
  const nlohmann::json time = {{"p_quota_id", h.quota}};
  // Twenty calls, the whole allowance, all succeed; every request after them is over the limit.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(flood.rpc("get_server_time", time).status, 200) << i;
  // Answered as the database answers its own limits, with the code clients pause on.
  const nlohmann::json emergency = {{"code", "P0001"}, {"details", nullptr}, {"hint", nullptr}, {"message", "QM_IP_EMERGENCY_LIMIT"}};
  struct Case {
    const char* name;
    HttpReply reply;
  };
  // The replies are taken in order while the vector is built. A procedure that does not exist gets
  // the limit error instead of 404, so the limit is applied before the procedure is looked up.
  const std::vector<Case> cases = {
      {"a procedure", flood.rpc("get_server_time", time)},
      {"a procedure that does not exist", flood.rpc("no_such_procedure", nlohmann::json::object())},
      {"an insert", flood.insert({{"room_id", h.keys.roomId}, {"device_id", h.device}, {"payload", {{"type", "event"}}},
                                  {"relay_auth", h.keys.digest()}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reply.status, 400) << c.name;
    // Compared whole: the limit error mimics a database exception, with null details and hint.
    EXPECT_EQ(c.reply.json(), emergency) << c.name << ": " << c.reply.body;
  }
  // Nothing from the refused insert was stored; other addresses go on.
  EXPECT_EQ(db.scalar("select count(*) from public.messages where room_id = $1", {h.keys.roomId}), "0");
  // The same caller without the forwarded address is still answered, so only the flooding address
  // is held back.
  EXPECT_EQ(h.caller().rpc("get_server_time", time).status, 200);
}

}  // namespace
}  // namespace qm::test
