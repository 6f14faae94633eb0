/*
 * Turns a postgres_changes params object into a ChangeBinding and tests rows against it.
 * parseBinding normalises event, schema and table to exact names or "*" wildcards, parses the
 * filter with parseFilter and derives the binding's id. bindingMatches later compares each row's
 * column values, as text from filterText, against the parsed conditions.
 */
#include "ChangeFilter.h"

#include <algorithm>
#include <cctype>

namespace qm::gateway {

namespace {

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Only spaces and tabs are trimmed, and an all-blank string gives an empty one.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Splits at commas outside double quotes and parentheses.
std::vector<std::string> splitTopLevel(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  int depth = 0;
  bool quoted = false;
  // Quotes stay in the part, and a backslash inside quotes carries the next character with it, so
  // "a\",b" stays one part; parentheses count only outside quotes.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      current.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        current.push_back(text[++i]);
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  // The last part is pushed even when empty, so "a," yields two parts, and the empty one later
  // fails parsing for lack of '='.
  parts.push_back(current);
  return parts;
}

std::string unquote(const std::string& v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return v;
  std::string out;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    // A backslash is dropped and the character after it is kept, unless the backslash is the last
    // character before the closing quote.
    if (v[i] == '\\' && i + 2 < v.size()) ++i;
    out.push_back(v[i]);
  }
  return out;
}

}  // namespace

std::string filterText(const nlohmann::json& value) {
  // Strings compare by their content; numbers, booleans and objects compare by their JSON text, so
  // a value of 5 matches "eq.5".
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::variant<std::vector<FilterCondition>, std::string> parseFilter(const std::string& filter) {
  std::vector<FilterCondition> out;
  // A blank filter means no conditions, not an error.
  if (trim(filter).empty()) return out;
  const std::string failure = "Error parsing `filter` params: " + nlohmann::json(filter).dump();
  for (const auto& rawPart : splitTopLevel(filter)) {
    const std::string part = trim(rawPart);
    const auto eq = part.find('=');
    // A condition needs a non-empty column name before the '='.
    if (eq == std::string::npos || eq == 0) return failure;
    FilterCondition c;
    c.column = part.substr(0, eq);
    std::string rest = part.substr(eq + 1);
    // Example: status=not.in.(a,"b,c") gives column status, negate set, op in and the values a and
    // b,c.
    if (rest.rfind("not.", 0) == 0) {
      c.negate = true;
      rest = rest.substr(4);
    }
    // The op ends at the first dot, so later dots belong to the value: eq.1.5 compares against
    // 1.5.
    const auto dot = rest.find('.');
    if (dot == std::string::npos) return failure;
    c.op = rest.substr(0, dot);
    const std::string value = rest.substr(dot + 1);
    if (c.op == "eq" || c.op == "neq") {
      c.values.push_back(unquote(value));
    } else if (c.op == "in") {
      if (value.size() < 2 || value.front() != '(' || value.back() != ')') return failure;
      for (const auto& item : splitTopLevel(value.substr(1, value.size() - 2))) c.values.push_back(unquote(trim(item)));
    } else {
      // Any other operator, such as gt or like, fails the whole filter.
      return failure;
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::variant<ChangeBinding, std::string> parseBinding(const nlohmann::json& params) {
  if (!params.is_object()) return std::string("Error parsing `postgres_changes` params");
  ChangeBinding b;
  b.params = params;
  auto text = [&](const char* key) -> std::string {
    auto it = params.find(key);
    return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  b.event = upper(text("event"));
  // A missing, non-string or unknown event becomes "*", which matches every event type.
  if (b.event != "INSERT" && b.event != "UPDATE" && b.event != "DELETE") b.event = "*";
  b.table = text("table");
  if (b.table.empty()) b.table = "*";
  b.schema = text("schema");
  // Without a schema, a named table is looked for in public, while a wildcard table keeps a
  // wildcard schema.
  if (b.schema.empty()) b.schema = b.table == "*" ? "*" : "public";
  auto conditions = parseFilter(text("filter"));
  if (auto* error = std::get_if<std::string>(&conditions)) return *error;
  b.conditions = std::get<std::vector<FilterCondition>>(std::move(conditions));
  // A small stable integer per distinct subscription, like the hosted server's term hash.
  std::uint32_t hash = 2166136261u;
  // Each byte of the serialised params is folded into the hash, so identical params give the same
  // id on every join.
  for (unsigned char c : params.dump()) hash = (hash ^ c) * 16777619u;
  b.id = static_cast<std::int64_t>(hash & 0x7FFFFFFu);
  return b;
}

bool bindingMatches(const ChangeBinding& b, const std::string& schema, const std::string& table,
                    const std::string& type, const nlohmann::json& record) {
  // Event, schema and table must each be a wildcard or match exactly.
  if (b.event != "*" && b.event != type) return false;
  if (b.schema != "*" && b.schema != schema) return false;
  if (b.table != "*" && b.table != table) return false;
  for (const auto& c : b.conditions) {
    auto it = record.find(c.column);
    // A condition on a column the row lacks rejects the row.
    if (it == record.end()) return false;
    // A NULL value skips the condition, whatever its operator or negation.
    if (it->is_null()) continue;
    const std::string value = filterText(*it);
    bool hit = std::find(c.values.begin(), c.values.end(), value) != c.values.end();
    // neq inverts the membership test and not. inverts it again, so not.neq behaves like eq.
    if (c.op == "neq") hit = !hit;
    if (c.negate) hit = !hit;
    if (!hit) return false;
  }
  return true;
}

}  // namespace qm::gateway
