/*
 * Guards JSON parsing with a one-pass character scan that counts the nesting of arrays and
 * objects. The scan runs before nlohmann's parser, so text nested too deeply is refused before any
 * value is built.
 */
#include "util/BoundedJson.h"

namespace qm {

bool jsonDepthWithin(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    // Brackets inside strings do not count; the escape flag keeps \" from ending a string.
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        // With maxDepth 2, "[[[" fails at the third opener.
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        // Unbalanced closers make the text invalid; the parser refuses it later.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

nlohmann::json parseBoundedJson(std::string_view text, std::size_t maxDepth) {
  if (!jsonDepthWithin(text, maxDepth)) return nlohmann::json(nlohmann::json::value_t::discarded);
  // Without exceptions, a parse error gives a discarded value instead of throwing.
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace qm
