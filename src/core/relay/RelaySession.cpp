/*
 * Converts a relay session from the relay's token reply, and to and from its stored JSON text. Any
 * result lacking an access token, a refresh token or a positive expiry is rejected as nullopt.
 */
#include "relay/RelaySession.h"

#include <nlohmann/json.hpp>

#include "util/BoundedJson.h"

namespace qm {
namespace {

std::string textField(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  // A missing or non-string field reads as empty, which the checks below treat as absent.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t integerField(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  // A missing or non-integer field reads as 0, so an expiry sent as a float or a string counts as
  // absent.
  return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

}  // namespace

std::optional<RelaySession> RelaySession::fromTokenReply(const nlohmann::json& reply, std::int64_t nowSeconds) {
  if (!reply.is_object()) return std::nullopt;
  RelaySession session;
  session.accessToken = textField(reply, "access_token");
  session.refreshToken = textField(reply, "refresh_token");
  const std::int64_t expiresIn = integerField(reply, "expires_in");
  // A reply with no positive expires_in is refused even when it carries expires_at.
  if (session.accessToken.empty() || session.refreshToken.empty() || expiresIn <= 0) return std::nullopt;
  session.expiresAt = integerField(reply, "expires_at");
  // An absent or non-positive expires_at is derived from the lifetime: nowSeconds 1000 with
  // expires_in 3600 gives 4000.
  if (session.expiresAt <= 0) session.expiresAt = nowSeconds + expiresIn;
  const auto user = reply.find("user");
  // userId stays empty when the user object or its string id is missing, and that alone does not
  // invalidate the session.
  if (user != reply.end() && user->is_object()) session.userId = textField(*user, "id");
  return session;
}

std::optional<RelaySession> RelaySession::fromStored(const std::string& text) {
  const auto stored = parseBoundedJson(text);
  if (!stored.is_object()) return std::nullopt;
  // The aggregate order is accessToken, refreshToken, expiresAt, userId, matching the struct's
  // field order.
  RelaySession session{textField(stored, "access_token"), textField(stored, "refresh_token"),
                       integerField(stored, "expires_at"), textField(stored, "user_id")};
  if (session.accessToken.empty() || session.refreshToken.empty() || session.expiresAt <= 0) return std::nullopt;
  return session;
}

// The absolute expires_at is stored rather than a lifetime, so fromStored restores the same expiry
// without needing a clock.
std::string RelaySession::toStored() const {
  return nlohmann::json{{"access_token", accessToken},
                        {"refresh_token", refreshToken},
                        {"expires_at", expiresAt},
                        {"user_id", userId}}
      .dump();
}

}  // namespace qm
