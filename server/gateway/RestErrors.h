// Error answers in the shapes the hosted platform gives: PostgREST's {code, details, hint,
// message} with its SQLSTATE-to-status table, and the edge's {message, hint} for API-key
// problems. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

#include "HttpTypes.h"

namespace qm::gateway {

// PostgREST's mapping; `authenticated` decides 42501 (401 anonymous, 403 signed in).
http::status statusForSqlState(const std::string& sqlState, bool authenticated);

Response restError(const Request& request, http::status status, const std::string& code, const std::string& message,
                   const std::optional<std::string>& details = std::nullopt,
                   const std::optional<std::string>& hint = std::nullopt);

// The database refused: status from the SQLSTATE, body from the error's texts.
class PgResult;
Response databaseError(const Request& request, const PgResult& result, bool authenticated);

// The database could not be reached (503, PostgREST's PGRST001).
Response databaseUnavailable(const Request& request);

Response edgeError(const Request& request, http::status status, const std::string& message,
                   const std::optional<std::string>& hint = std::nullopt);

}  // namespace qm::gateway
