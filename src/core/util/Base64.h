// Base64 of RFC 4648: the standard alphabet (section 4) and the URL-safe one (section 5), both
// always with "=" fill. Decoding is strict. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/Bytes.h"

namespace qm {

enum class Base64Alphabet { Standard, UrlSafe };

std::string base64Encode(ByteView bytes, Base64Alphabet alphabet = Base64Alphabet::Standard);
inline std::string base64Encode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::Standard) {
  return base64Encode(asBytes(text), alphabet);
}

// Rejects (nullopt) anything another encoder of the same alphabet would not have produced:
// characters outside the alphabet, whitespace, a length that is not a multiple of four,
// misplaced or missing fill, and non-zero bits left over in the last character.
std::optional<Bytes> base64Decode(std::string_view text,
                                  Base64Alphabet alphabet = Base64Alphabet::Standard);

}  // namespace qm
