/*
 * Checks the table against the catalogue, turns the body into an array of objects, settles and
 * checks the column list, then runs one INSERT that reads every row from a single JSON parameter
 * through runForCaller. A Response returned by runForCaller is passed back as the answer
 * unchanged.
 */
#include "InsertRoute.h"

#include <algorithm>

#include "CallerStatement.h"
#include "RequestContext.h"
#include "RestErrors.h"
#include "util/BoundedJson.h"

namespace qm::gateway {

namespace asio = boost::asio;

namespace {
// A stored row reaches realtime readers as a change's record, three levels deeper than in the
// insert (frame > payload > data > record): an accepted row is one every reader can parse.
constexpr std::size_t kMaxInsertDepth = kMaxJsonDepth - 3;
}  // namespace

// Columns in the list that a row lacks are filled with NULL by json_populate_recordset, and that
// NULL is inserted in place of the column default.
std::string buildInsertSql(const std::string& schema, const std::string& table, const std::vector<std::string>& columns,
                           bool returnRows) {
  const std::string target = quoteIdent(schema) + "." + quoteIdent(table);
  std::string list;
  for (const auto& c : columns) list += (list.empty() ? "" : ", ") + quoteIdent(c);
  const std::string insert = "INSERT INTO " + target + " (" + list + ") SELECT " + list +
                             " FROM json_populate_recordset(NULL::" + target + ", $1::json)";
  if (!returnRows) return insert;
  // With returnRows the inserted rows come back as one JSON array text in the first cell, '[]'
  // when there are none.
  return "WITH _ins AS (" + insert + " RETURNING *) SELECT coalesce(json_agg(_ins), '[]')::text FROM _ins";
}

asio::awaitable<Response> InsertRoute::handle(const Incoming& in, const Caller& caller, const std::string& table) {
  const Request& req = in.request;
  const auto columns = co_await catalog_.table("public", table);
  if (!columns) {
    co_return restError(req, http::status::not_found, "PGRST205",
                        "Could not find the table 'public." + table + "' in the schema cache");
  }
  auto body = parseBoundedJson(req.body(), kMaxInsertDepth);
  // A single object becomes a one-element array so both forms take one path; anything else, such
  // as [1] or "x", is refused with PGRST102.
  if (body.is_object()) body = nlohmann::json::array({body});
  const bool rowsAreObjects =
      body.is_array() && std::all_of(body.begin(), body.end(), [](const nlohmann::json& r) { return r.is_object(); });
  if (!rowsAreObjects) co_return restError(req, http::status::bad_request, "PGRST102", "Empty or invalid json");

  // The inserted columns: ?columns= when given, else every key of every row.
  std::vector<std::string> names;
  // Splits on commas, drops every double quote and skips empty items: "a",,b gives a and b;
  // repeated names are kept.
  if (auto param = in.target.param("columns")) {
    std::string item;
    for (std::size_t i = 0; i <= param->size(); ++i) {
      if (i == param->size() || (*param)[i] == ',') {
        if (!item.empty()) names.push_back(item);
        item.clear();
      } else if ((*param)[i] != '"') {
        item.push_back((*param)[i]);
      }
    }
  } else {
    // Without ?columns= the list is the union of keys in the order they first appear:
    // [{"a":1},{"b":2,"a":3}] gives a, b.
    for (const auto& row : body) {
      for (const auto& field : row.items()) {
        if (std::find(names.begin(), names.end(), field.key()) == names.end()) names.push_back(field.key());
      }
    }
  }
  for (const auto& n : names) {
    const bool known =
        std::any_of(columns->begin(), columns->end(), [&](const TableColumn& c) { return c.name == n; });
    if (!known) {
      co_return restError(req, http::status::bad_request, "PGRST204",
                          "Could not find the '" + n + "' column of '" + table + "' in the schema cache");
    }
  }

  const std::string prefer = headerValue(req, "prefer").value_or("");
  const bool representation = prefer.find("return=representation") != std::string::npos;
  // Nothing to insert, as with [] or [{}], still answers 201 and does not touch the database.
  if (names.empty() || body.empty()) {
    auto r = representation ? jsonResponse(req, http::status::created, std::string("[]"))
                            : emptyResponse(req, http::status::created);
    co_return r;
  }

  PgQuery insert{buildInsertSql("public", table, names, representation), {body.dump()}};
  auto ran = co_await runForCaller(pool_, config_, in, caller, "/" + table, std::move(insert));
  if (auto* refused = std::get_if<Response>(&ran)) co_return std::move(*refused);
  const PgResult& inserted = std::get<PgResult>(ran);
  if (representation) {
    co_return jsonResponse(req, http::status::created, inserted.rows() > 0 ? inserted.value(0, 0) : "[]");
  }
  auto r = emptyResponse(req, http::status::created);
  r.set(http::field::content_range, "*/*");
  co_return r;
}

}  // namespace qm::gateway
