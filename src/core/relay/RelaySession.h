// The anonymous sign-in this installation holds with the relay, kept in the secure store so a
// restart does not sign in again. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qm {

struct RelaySession {
  std::string accessToken;
  std::string refreshToken;
  std::int64_t expiresAt = 0;  // seconds since the epoch
  std::string userId;

  // From the relay's token reply; nullopt unless it has an access token, a refresh token and a
  // lifetime (the reply is then not a session).
  static std::optional<RelaySession> fromTokenReply(const nlohmann::json& reply, std::int64_t nowSeconds);
  // Stored form: the same fields as a JSON object.
  static std::optional<RelaySession> fromStored(const std::string& text);
  std::string toStored() const;
};

}  // namespace qm
