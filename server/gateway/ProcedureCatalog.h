// What the database offers to REST callers, read from the system catalogue: the signatures of
// the procedures and the columns of the tables of the exposed schema. Every identifier that ends
// up in generated SQL comes from here, never from the request. Entries are cached until the
// database announces a schema change (NOTIFY pgrst, 'reload schema'). Lives on the gateway loop.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "PgPool.h"

namespace qm::gateway {

struct ProcedureArg {
  std::string name;
  std::string type;  // format_type text, e.g. "text", "jsonb", "timestamp with time zone"
};

struct ProcedureSignature {
  std::string schema;
  std::string name;
  std::vector<ProcedureArg> args;  // input arguments in order
  std::size_t defaults = 0;        // the last `defaults` arguments may be left out
  bool returnsSet = false;
  enum class Shape { Void, Scalar, Composite } shape = Shape::Scalar;
};

struct TableColumn {
  std::string name;
  std::string type;
};

class ProcedureCatalog {
 public:
  explicit ProcedureCatalog(PgPool& pool) : pool_(pool) {}

  // Every overload of schema.name (empty when there is none). Throws PgConnectionError.
  boost::asio::awaitable<std::vector<ProcedureSignature>> procedures(const std::string& schema, const std::string& name);
  // The columns of a table or view; nullopt when there is none.
  boost::asio::awaitable<std::optional<std::vector<TableColumn>>> table(const std::string& schema, const std::string& name);

  void invalidate();

 private:
  PgPool& pool_;
  std::map<std::string, std::vector<ProcedureSignature>> procedures_;
  std::map<std::string, std::vector<TableColumn>> tables_;
};

// The overload whose argument names cover the given keys and whose required arguments are all
// among them; nullopt when none or several fit.
struct ProcedureMatch {
  const ProcedureSignature* signature = nullptr;
  bool ambiguous = false;
};
ProcedureMatch matchProcedure(const std::vector<ProcedureSignature>& overloads, const std::vector<std::string>& keys);

}  // namespace qm::gateway
