/*
 * Builds error responses. restError makes the four-key REST body, and databaseError fills it from
 * a failed result, with the status taken from statusForSqlState. edgeError gives the shorter
 * message/hint body.
 */
#include "RestErrors.h"

#include "PgConnection.h"

namespace qm::gateway {

http::status statusForSqlState(const std::string& s, bool authenticated) {
  auto starts = [&](const char* prefix) { return s.rfind(prefix, 0) == 0; };
  // P0001 is checked before the wider P0 prefix so it gives 400, not 500.
  if (s == "P0001") return http::status::bad_request;
  // PT codes carry their own status: "PT404" gives 404. Numbers outside 100 to 599, or non-digits
  // such as "PTabc" (atoi 0), fall through to the final 400.
  if (s.size() == 5 && starts("PT")) {
    const int custom = std::atoi(s.substr(2).c_str());
    if (custom >= 100 && custom <= 599) return static_cast<http::status>(custom);
  }
  // Other P0 codes, such as P0002, give 500.
  if (starts("P0")) return http::status::internal_server_error;
  if (s == "23505" || s == "23503") return http::status::conflict;
  if (s == "42501") return authenticated ? http::status::forbidden : http::status::unauthorized;
  if (s == "42883" || s == "42P01") return http::status::not_found;
  // The connection-exception (08) and insufficient-resources (53) classes give 503.
  if (starts("08") || starts("53")) return http::status::service_unavailable;
  if (starts("XX") || starts("25") || starts("40") || starts("57") || starts("58") || starts("F0") || starts("HV") ||
      starts("P1") || starts("39") || starts("38") || starts("0L") || starts("0P") || starts("2D") || starts("3B") ||
      starts("2B") || starts("0Z")) {
    return http::status::internal_server_error;
  }
  // Anything not listed, for example 22P02, gives 400.
  return http::status::bad_request;
}

Response restError(const Request& request, http::status status, const std::string& code, const std::string& message,
                   const std::optional<std::string>& details, const std::optional<std::string>& hint) {
  // details and hint are always present as keys and are null when not given.
  nlohmann::json body = {{"code", code},
                         {"details", details ? nlohmann::json(*details) : nlohmann::json(nullptr)},
                         {"hint", hint ? nlohmann::json(*hint) : nlohmann::json(nullptr)},
                         {"message", message}};
  return jsonResponse(request, status, body);
}

Response databaseError(const Request& request, const PgResult& result, bool authenticated) {
  // The SQLSTATE serves both to pick the status and as the body's code.
  const std::string state = result.sqlState();
  return restError(request, statusForSqlState(state, authenticated), state, result.message(), result.detail(),
                   result.hint());
}

Response databaseUnavailable(const Request& request) {
  return restError(request, http::status::service_unavailable, "PGRST001",
                   "Database client error. Retrying the connection.");
}

Response edgeError(const Request& request, http::status status, const std::string& message,
                   const std::optional<std::string>& hint) {
  nlohmann::json body = {{"message", message}};
  // Unlike restError, the hint key is left out entirely when absent.
  if (hint) body["hint"] = *hint;
  return jsonResponse(request, status, body);
}

}  // namespace qm::gateway
