/*
 * Reads function overloads and table columns from the system catalogue through the pool. Results
 * are cached under "schema.name" until invalidate() clears both maps. readSignature turns a
 * catalogue row into a ProcedureSignature holding its input arguments, default count and return
 * shape. matchProcedure then picks the single overload that fits a set of named arguments, or
 * reports none or an ambiguity.
 */
#include "ProcedureCatalog.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace qm::gateway {

namespace asio = boost::asio;

namespace {

// One row per overload: argument count, default count, set flag, names, modes and input types as
// JSON text, then the return type's kind and name. Only plain functions are listed, and trigger
// functions are excluded.
constexpr const char* kProcedures = R"SQL(
select p.pronargs, p.pronargdefaults, p.proretset,
       array_to_json(coalesce(p.proargnames, '{}'::text[]))::text,
       array_to_json(coalesce(p.proargmodes::text[], '{}'::text[]))::text,
       coalesce((select json_agg(format_type(u.t, null) order by u.o)
                   from unnest(p.proargtypes::oid[]) with ordinality as u(t, o)), '[]')::text,
       t.typtype, t.typname
  from pg_catalog.pg_proc p
  join pg_catalog.pg_namespace n on n.oid = p.pronamespace
  join pg_catalog.pg_type t on t.oid = p.prorettype
 where n.nspname = $1 and p.proname = $2 and p.prokind = 'f' and t.typname <> 'trigger'
)SQL";

// Covers tables, partitioned tables and views. attnum > 0 skips system columns, and dropped
// columns are left out.
constexpr const char* kColumns = R"SQL(
select a.attname, format_type(a.atttypid, a.atttypmod)
  from pg_catalog.pg_attribute a
  join pg_catalog.pg_class c on c.oid = a.attrelid
  join pg_catalog.pg_namespace n on n.oid = c.relnamespace
 where n.nspname = $1 and c.relname = $2 and c.relkind in ('r', 'p', 'v')
   and a.attnum > 0 and not a.attisdropped
 order by a.attnum
)SQL";

// With no modes every argument counts as input, and i, b and v are the input modes. Example: names
// [a,b,x], modes [i,i,o] and types [integer,text] give args (a integer),(b text). A function
// without argument names gets empty names, which never satisfy a required argument in
// matchProcedure.
ProcedureSignature readSignature(const PgResult& r, int row, const std::string& schema, const std::string& name) {
  ProcedureSignature s;
  s.schema = schema;
  s.name = name;
  const auto nargs = static_cast<std::size_t>(std::stoi(r.value(row, 0)));
  s.defaults = static_cast<std::size_t>(std::stoi(r.value(row, 1)));
  s.returnsSet = r.value(row, 2) == "t";
  const auto names = nlohmann::json::parse(r.value(row, 3));
  const auto modes = nlohmann::json::parse(r.value(row, 4));
  const auto types = nlohmann::json::parse(r.value(row, 5));
  // proargnames covers every argument (OUT and TABLE columns too); keep the input ones.
  std::vector<std::string> inputNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string mode = i < modes.size() ? modes[i].get<std::string>() : "i";
    if (mode == "i" || mode == "b" || mode == "v") inputNames.push_back(names[i].get<std::string>());
  }
  for (std::size_t i = 0; i < nargs && i < types.size(); ++i) {
    s.args.push_back(ProcedureArg{i < inputNames.size() ? inputNames[i] : std::string(), types[i].get<std::string>()});
  }
  const std::string typtype = r.value(row, 6);
  const std::string typname = r.value(row, 7);
  // void gives Void, a composite type or record gives Composite, and everything else gives Scalar.
  if (typname == "void") {
    s.shape = ProcedureSignature::Shape::Void;
  } else if (typtype == "c" || typname == "record") {
    s.shape = ProcedureSignature::Shape::Composite;
  } else {
    s.shape = ProcedureSignature::Shape::Scalar;
  }
  return s;
}

}  // namespace

void ProcedureCatalog::invalidate() {
  procedures_.clear();
  tables_.clear();
}

asio::awaitable<std::vector<ProcedureSignature>> ProcedureCatalog::procedures(const std::string& schema,
                                                                              const std::string& name) {
  const std::string key = schema + "." + name;
  if (auto it = procedures_.find(key); it != procedures_.end()) co_return it->second;
  std::vector<std::optional<std::string>> params{schema, name};
  auto r = co_await pool_.query(kProcedures, std::move(params));
  // A failed catalogue query throws, so the caller sees it like a lost connection.
  if (!r.ok()) throw PgConnectionError("catalogue lookup failed: " + r.message());
  std::vector<ProcedureSignature> found;
  for (int i = 0; i < r.rows(); ++i) found.push_back(readSignature(r, i, schema, name));
  // Unknown names are not cached, so a stream of made-up names cannot grow the cache.
  if (!found.empty()) procedures_[key] = found;
  co_return found;
}

asio::awaitable<std::optional<std::vector<TableColumn>>> ProcedureCatalog::table(const std::string& schema,
                                                                                 const std::string& name) {
  const std::string key = schema + "." + name;
  if (auto it = tables_.find(key); it != tables_.end()) co_return it->second;
  std::vector<std::optional<std::string>> params{schema, name};
  auto r = co_await pool_.query(kColumns, std::move(params));
  if (!r.ok()) throw PgConnectionError("catalogue lookup failed: " + r.message());
  // A name with no columns gives nullopt and is not cached, as with procedures.
  if (r.rows() == 0) co_return std::nullopt;
  std::vector<TableColumn> columns;
  for (int i = 0; i < r.rows(); ++i) columns.push_back(TableColumn{r.value(i, 0), r.value(i, 1)});
  tables_[key] = columns;
  co_return columns;
}

// An overload fits when every key names one of its arguments and every required argument is among
// the keys. The required arguments are the leading ones without defaults. Example: args (a, b)
// with one default: {a} and {a,b} fit, {b} and {a,c} do not. Two fits return ambiguous with a null
// signature, and none returns null without ambiguity. signature points into overloads, which must
// outlive the match.
ProcedureMatch matchProcedure(const std::vector<ProcedureSignature>& overloads, const std::vector<std::string>& keys) {
  ProcedureMatch match;
  for (const auto& s : overloads) {
    bool fits = true;
    for (const auto& key : keys) {
      const bool known = std::any_of(s.args.begin(), s.args.end(), [&](const ProcedureArg& a) { return a.name == key; });
      if (!known) fits = false;
    }
    // min keeps the subtraction from wrapping when defaults exceeds the arguments kept.
    const std::size_t required = s.args.size() - std::min(s.defaults, s.args.size());
    for (std::size_t i = 0; i < required && fits; ++i) {
      if (s.args[i].name.empty() || std::find(keys.begin(), keys.end(), s.args[i].name) == keys.end()) fits = false;
    }
    if (!fits) continue;
    if (match.signature != nullptr) {
      match.ambiguous = true;
      match.signature = nullptr;
      return match;
    }
    match.signature = &s;
  }
  return match;
}

}  // namespace qm::gateway
