// One postgres_changes subscription of a realtime channel: which schema, table and event it
// wants, its row filter ("room_id=eq.<id>", also neq, in, not. and comma-joined conditions) and
// the id the join reply gives it. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::gateway {

struct FilterCondition {
  std::string column;
  std::string op;  // "eq", "neq" or "in"
  bool negate = false;
  std::vector<std::string> values;
};

struct ChangeBinding {
  nlohmann::json params;  // as the client sent them; echoed in the join reply with the id
  std::int64_t id = 0;
  std::string event;   // "*", "INSERT", "UPDATE" or "DELETE"
  std::string schema;  // "*" for any
  std::string table;   // "*" for any
  std::vector<FilterCondition> conditions;
};

// Parses one entry of config.postgres_changes; the error text otherwise.
std::variant<ChangeBinding, std::string> parseBinding(const nlohmann::json& params);
std::variant<std::vector<FilterCondition>, std::string> parseFilter(const std::string& filter);

// Whether a change of `type` to schema.table with this row is wanted. A NULL column value passes
// the filter, as on the hosted service.
bool bindingMatches(const ChangeBinding& binding, const std::string& schema, const std::string& table,
                    const std::string& type, const nlohmann::json& record);

// The text a JSON column value is compared as.
std::string filterText(const nlohmann::json& value);

}  // namespace qm::gateway
