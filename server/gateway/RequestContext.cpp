/*
 * Builds the statement that opens each REST transaction, with every value bound as a parameter,
 * and quotes identifiers for generated SQL.
 */
#include "RequestContext.h"

#include <algorithm>
#include <cctype>

namespace qm::gateway {

std::string quoteIdent(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    // Embedded quotes are doubled: a"b becomes "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

PgQuery requestContext(const Caller& caller, const Request& request, const std::string& path,
                       const std::string& clientAddress, std::chrono::milliseconds statementTimeout) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& field : request) {
    std::string name(field.name_string());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // The client's X-Forwarded-For is dropped in any letter case and replaced by clientAddress
    // below. Repeated headers keep the last value.
    if (name == "x-forwarded-for") continue;
    headers[name] = std::string(field.value());
  }
  headers["x-forwarded-for"] = clientAddress;
  // A third argument of true makes each set_config local to the transaction, so nothing carries
  // over on a pooled connection.
  return PgQuery{
      "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
      "set_config('request.headers', $3, true), set_config('request.method', $4, true), "
      "set_config('request.path', $5, true), set_config('statement_timeout', $6, true)",
      {caller.role, caller.claims.dump(), headers.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
       std::string(request.method_string()), path, std::to_string(statementTimeout.count())}};
}

}  // namespace qm::gateway
