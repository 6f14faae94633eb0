// Reading fields of JSON maps that came from outside (the relay, the peer, the transport), where
// any field may be missing or of another type. Pure functions; any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::json_fields {

// The field when it is a text, else none (also for a value that is not a map).
inline std::optional<std::string> text(const nlohmann::json& map, std::string_view key) {
  if (!map.is_object()) return std::nullopt;
  const auto it = map.find(key);
  if (it == map.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The field when it is a whole number (2.0 counts, 2.5 does not), else none.
inline std::optional<std::int64_t> integer(const nlohmann::json& map, std::string_view key) {
  if (!map.is_object()) return std::nullopt;
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    const double value = it->get<double>();
    if (std::isfinite(value) && std::abs(value) < 9.0e18 && std::trunc(value) == value) {
      return static_cast<std::int64_t>(value);
    }
  }
  return std::nullopt;
}

// True only for the literal true.
inline bool flag(const nlohmann::json& map, std::string_view key) {
  if (!map.is_object()) return false;
  const auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

// The field when it is a map, else an empty map.
inline nlohmann::json object(const nlohmann::json& map, std::string_view key) {
  if (!map.is_object()) return nlohmann::json::object();
  const auto it = map.find(key);
  return it != map.end() && it->is_object() ? *it : nlohmann::json::object();
}

inline bool hasObject(const nlohmann::json& map, std::string_view key) {
  if (!map.is_object()) return false;
  const auto it = map.find(key);
  return it != map.end() && it->is_object();
}

}  // namespace qm::json_fields
