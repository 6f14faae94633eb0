// The canonical JSON text that envelope signatures are computed over. Pure, any thread.
//
// - Object keys are ordered by their UTF-16 code units at every depth (not by UTF-8 bytes: a
//   key above U+FFFF sorts before one in U+E000..U+FFFF); arrays keep their order.
// - No whitespace between tokens.
// - Strings use the minimal escapes: \" and \\, control characters below U+0020 as \b \t \n
//   \f \r or \u00xx with lower-case hex; every other character is written as itself.
// - Integers in plain decimal; true, false, null as literals.
// - Numbers that are not integers are written in the shortest form that reads back to the same
//   IEEE double (std::to_chars), so 1.5 is "1.5" and an integral double 2.0 is "2"; negative
//   zero is "0"; a value that is not finite is written as null. Our own envelopes carry no such
//   numbers.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qm {

// Nesting deeper than this is refused: outside data must not be able to exhaust the stack.
inline constexpr std::size_t kMaxCanonicalJsonDepth = 128;

// Throws std::invalid_argument for nesting beyond kMaxCanonicalJsonDepth.
std::string canonicalJson(const nlohmann::json& value);

// True when key a sorts before key b in UTF-16 code-unit order. Both are UTF-8.
bool utf16Less(const std::string& a, const std::string& b);

}  // namespace qm
