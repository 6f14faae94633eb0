/*
 * Handles procedure calls. The JSON body's keys pick an overload from the catalogue, and
 * buildCallSql writes a statement in which only quoted catalogue names appear. The body itself is
 * passed as $1, and runForCaller runs the statement under the caller's role. The single text cell
 * that comes back becomes the response body.
 */
#include "RpcRoute.h"

#include <algorithm>

#include "CallerStatement.h"
#include "RequestContext.h"
#include "RestErrors.h"
#include "util/BoundedJson.h"

namespace qm::gateway {

namespace asio = boost::asio;

// Only the signature's arguments whose names are among the keys are used, in the signature's
// order; keys the signature lacks are skipped.
std::string buildCallSql(const ProcedureSignature& s, const std::vector<std::string>& keys) {
  std::string columns;
  std::string callArgs;
  for (const auto& arg : s.args) {
    if (std::find(keys.begin(), keys.end(), arg.name) == keys.end()) continue;
    if (!columns.empty()) {
      columns += ", ";
      callArgs += ", ";
    }
    columns += quoteIdent(arg.name) + " " + arg.type;
    callArgs += quoteIdent(arg.name) + " := _a." + quoteIdent(arg.name);
  }
  const std::string call = quoteIdent(s.schema) + "." + quoteIdent(s.name) + "(" + callArgs + ")";
  // For arguments a int and b text with both keys, this gives json_to_record($1::json) AS _a("a"
  // int, "b" text), and the call becomes "public"."f"("a" := _a."a", "b" := _a."b").
  const std::string args = columns.empty() ? "" : "json_to_record($1::json) AS _a(" + columns + ")";
  const std::string from = args.empty() ? "" : " FROM " + args;
  // LATERAL lets the call in FROM read _a. With no arguments it is simply FROM followed by the
  // call.
  const std::string lateral = args.empty() ? " FROM " : " FROM " + args + ", LATERAL ";
  using Shape = ProcedureSignature::Shape;
  // The value of a void call is unused; handle answers 204.
  if (s.shape == Shape::Void) return "SELECT " + call + from;
  if (s.shape == Shape::Scalar && !s.returnsSet) return "SELECT to_json(" + call + ")::text" + from;
  // Set-returning calls are gathered into one JSON array; coalesce turns an empty set into []
  // rather than NULL.
  if (s.shape == Shape::Scalar) return "SELECT coalesce(json_agg(_r._v), '[]')::text" + lateral + call + " AS _r(_v)";
  if (s.returnsSet) return "SELECT coalesce(json_agg(_r), '[]')::text" + lateral + call + " AS _r";
  return "SELECT to_json(_r)::text" + lateral + call + " AS _r";
}

asio::awaitable<Response> RpcRoute::handle(const Incoming& in, const Caller& caller, const std::string& name) {
  const Request& req = in.request;
  nlohmann::json body = nlohmann::json::object();
  // An empty body counts as {}. A body that parses to a non-object, such as [1], gets 400
  // PGRST102.
  if (!req.body().empty()) body = parseBoundedJson(req.body());
  if (!body.is_object()) {
    co_return restError(req, http::status::bad_request, "PGRST102", "Empty or invalid json");
  }
  std::vector<std::string> keys;
  for (const auto& item : body.items()) keys.push_back(item.key());
  // Sorted, so the parameter list in the not-found messages is alphabetical.
  std::sort(keys.begin(), keys.end());

  const auto overloads = co_await catalog_.procedures("public", name);
  const auto match = matchProcedure(overloads, keys);
  // When more than one overload fits, the answer is 300 with PGRST203.
  if (match.ambiguous) {
    co_return restError(req, http::status::multiple_choices, "PGRST203",
                        "Could not choose the best candidate function between: public." + name);
  }
  if (match.signature == nullptr) {
    std::string list;
    // With keys a and b the message reads "Could not find the function public.f(a, b) in the
    // schema cache".
    for (const auto& k : keys) list += (list.empty() ? "" : ", ") + k;
    const std::string qualified = "public." + name;
    const std::string message = keys.empty()
        ? "Could not find the function " + qualified + " without parameters in the schema cache"
        : "Could not find the function " + qualified + "(" + list + ") in the schema cache";
    const std::string details = "Searched for the function " + qualified +
        (keys.empty() ? " without parameters" : " with parameters " + list) +
        " or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.";
    co_return restError(req, http::status::not_found, "PGRST202", message, details);
  }

  PgQuery call{buildCallSql(*match.signature, keys), {}};
  // $1 is bound only when there are keys, matching the placeholder buildCallSql writes only in
  // that case.
  if (!keys.empty()) call.params.push_back(body.dump());
  auto ran = co_await runForCaller(pool_, config_, in, caller, "/rpc/" + name, std::move(call));
  // A refusal from runForCaller, such as a database error, is returned as it is.
  if (auto* refused = std::get_if<Response>(&ran)) co_return std::move(*refused);
  const PgResult& result = std::get<PgResult>(ran);
  // Void procedures answer 204 with no body, whatever the result holds.
  if (match.signature->shape == ProcedureSignature::Shape::Void) {
    co_return emptyResponse(req, http::status::no_content);
  }
  std::string json = "null";
  // No row or an SQL NULL gives a 200 with the JSON body null.
  if (result.rows() > 0 && !result.isNull(0, 0)) json = result.value(0, 0);
  co_return jsonResponse(req, http::status::ok, std::move(json));
}

}  // namespace qm::gateway
