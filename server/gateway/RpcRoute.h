// POST /rest/v1/rpc/<name>: a named-argument procedure call with PostgREST's semantics. The
// procedure and its argument names are looked up in the catalogue before any SQL is built; the
// body's values reach the database only as one bound JSON parameter. Lives on the gateway loop.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "HttpTypes.h"
#include "PgPool.h"
#include "ProcedureCatalog.h"
#include "RelayConfig.h"
#include "RequestAuth.h"

namespace qm::gateway {

// The call statement for a matched signature and the body's keys; $1 is the body (when there
// are keys). The statement yields one text column holding the JSON result (none for void).
std::string buildCallSql(const ProcedureSignature& signature, const std::vector<std::string>& keys);

class RpcRoute {
 public:
  RpcRoute(PgPool& pool, ProcedureCatalog& catalog, const RelayConfig& config)
      : pool_(pool), catalog_(catalog), config_(config) {}

  boost::asio::awaitable<Response> handle(const Incoming& in, const Caller& caller, const std::string& name);

 private:
  PgPool& pool_;
  ProcedureCatalog& catalog_;
  const RelayConfig& config_;
};

}  // namespace qm::gateway
