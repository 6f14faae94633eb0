// Parsing JSON that comes from outside the process (relay replies, realtime frames, envelopes,
// history chunks, key bundles, tokens, request bodies) with a bounded nesting depth. nlohmann's
// parser itself is iterative, but copying, printing, comparing and (in some versions)
// destroying a value recurse once per level: a document nested a few hundred thousand levels
// deep overflows the stack the first time it is used. Nothing deeper than the limit is ever
// built. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm {

// Deepest nesting of arrays and objects accepted from outside. Our own documents stay far below
// it (an envelope inside a row inside a realtime frame is about ten levels); 64 levels of
// recursion are harmless on any stack.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Whether `text` nests arrays and objects no deeper than `maxDepth` (a scalar has depth 0). The
// scan stops at the first level too deep; it does not check that the text is valid JSON.
bool jsonDepthWithin(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// The parsed value, or a discarded value (is_discarded()) when `text` is not JSON or nests
// deeper than `maxDepth`. Never throws.
nlohmann::json parseBoundedJson(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

}  // namespace qm
