// Runs one REST statement for a caller as the hosted REST layer does: after the request
// context (role, claims, headers, time limit) in the same pipeline, so in one transaction. A
// failure becomes the answer the caller gets. Lives on the gateway loop.
#pragma once

#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "HttpTypes.h"
#include "PgConnection.h"
#include "PgPool.h"
#include "RelayConfig.h"
#include "RequestAuth.h"

namespace qm::gateway {

// The statement's result, or the error answer (the database's refusal, or 503 when it could not
// run). `path` is the REST path the database sees as request.path.
boost::asio::awaitable<std::variant<PgResult, Response>> runForCaller(PgPool& pool, const RelayConfig& config,
                                                                     const Incoming& in, const Caller& caller,
                                                                     const std::string& path, PgQuery statement);

}  // namespace qm::gateway
