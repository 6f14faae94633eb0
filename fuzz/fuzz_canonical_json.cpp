// canonicalJson over arbitrary JSON: it refuses only nesting beyond its limit; otherwise its
// text reads back to an equal value, is its own canonical form, and holds no whitespace outside
// strings.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "support/FuzzRun.h"
#include "util/CanonicalJson.h"

using namespace qm;

namespace {

std::size_t depthOf(const nlohmann::json& value, std::size_t limit) {
  if (limit == 0) return 1;  // deep enough; the caller only compares with its limit
  std::size_t deepest = 0;
  if (value.is_object() || value.is_array()) {
    for (const auto& child : value) deepest = std::max(deepest, depthOf(child, limit - 1));
    return deepest + 1;
  }
  return 0;
}

// Infinity (from a number too large for a double) is written as null, as the contract says.
bool holdsNonFinite(const nlohmann::json& value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_object() || value.is_array()) {
    for (const auto& child : value) {
      if (holdsNonFinite(child)) return true;
    }
  }
  return false;
}

bool whitespaceOutsideStrings(const std::string& text) {
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;

  std::string text;
  try {
    text = canonicalJson(value);
  } catch (const std::invalid_argument&) {
    fuzz::require(depthOf(value, kMaxCanonicalJsonDepth + 1) > kMaxCanonicalJsonDepth, "refused a shallow value");
    return 0;
  }
  const auto back = nlohmann::json::parse(text, nullptr, false);
  fuzz::require(!back.is_discarded(), "the canonical text is not JSON");
  fuzz::require(back == value || holdsNonFinite(value), "the canonical text reads back to another value");
  fuzz::require(canonicalJson(back) == text, "the canonical text is not its own canonical form");
  fuzz::require(!whitespaceOutsideStrings(text), "whitespace between tokens");
  return 0;
}
