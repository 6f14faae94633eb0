// POST /rest/v1/<table>: inserting one object or an array of objects with PostgREST's
// semantics (201; an empty body unless Prefer: return=representation). Table and column names
// are checked against the catalogue; the rows reach the database as one bound JSON parameter.
// Lives on the gateway loop.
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

std::string buildInsertSql(const std::string& schema, const std::string& table, const std::vector<std::string>& columns,
                           bool returnRows);

class InsertRoute {
 public:
  InsertRoute(PgPool& pool, ProcedureCatalog& catalog, const RelayConfig& config)
      : pool_(pool), catalog_(catalog), config_(config) {}

  boost::asio::awaitable<Response> handle(const Incoming& in, const Caller& caller, const std::string& table);

 private:
  PgPool& pool_;
  ProcedureCatalog& catalog_;
  const RelayConfig& config_;
};

}  // namespace qm::gateway
