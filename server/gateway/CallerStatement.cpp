/*
 * Sends the caller's request context and one statement together in a single pipeline, so the
 * statement runs under that role, those claims and that time limit. The first result that failed
 * on its own becomes the error answer. A statement that was only aborted gets 503; otherwise its
 * result is returned.
 */
#include "CallerStatement.h"

#include "RequestContext.h"
#include "RestErrors.h"

namespace qm::gateway {

boost::asio::awaitable<std::variant<PgResult, Response>> runForCaller(PgPool& pool, const RelayConfig& config,
                                                                     const Incoming& in, const Caller& caller,
                                                                     const std::string& path, PgQuery statement) {
  std::vector<PgQuery> statements;
  statements.push_back(requestContext(caller, in.request, path, in.clientAddress, config.statementTimeout));
  statements.push_back(std::move(statement));
  auto results = co_await pool.pipeline(std::move(statements));
  for (const auto& r : results) {
    if (!r.ok() && !r.aborted()) co_return databaseError(in.request, r, caller.authenticated());
  }
  if (!results[1].ok()) co_return databaseUnavailable(in.request);
  co_return std::move(results[1]);
}

}  // namespace qm::gateway
