// The statement that opens every REST request's transaction, as the hosted REST layer does:
// the role switch and the transaction-local settings request.jwt.claims, request.headers (all
// headers, lower-case names), request.method and request.path, plus a statement time limit.
// Pure function; any thread.
#pragma once

#include <chrono>
#include <string>

#include "HttpTypes.h"
#include "PgConnection.h"
#include "RequestAuth.h"

namespace qm::gateway {

// `clientAddress` replaces any X-Forwarded-For the client sent: the gateway is the edge and
// the database reads the caller's address from that header.
PgQuery requestContext(const Caller& caller, const Request& request, const std::string& path,
                       const std::string& clientAddress, std::chrono::milliseconds statementTimeout);

// Double-quoted SQL identifier.
std::string quoteIdent(const std::string& name);

}  // namespace qm::gateway
