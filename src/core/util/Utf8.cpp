/*
 * Walks the bytes one sequence at a time: the lead byte fixes the sequence length and the allowed
 * range of the second byte, and every later byte must be a continuation byte.
 */
#include "util/Utf8.h"

#include <cstdint>

namespace qm {

bool isStrictUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  const auto continuation = [&](std::size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
  while (i < n) {
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The ranges of the second byte follow RFC 3629 section 4: they exclude overlong forms,
    // surrogates and code points above U+10FFFF.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    std::size_t length = 0;
    // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // Continuation bytes 80..BF used as a lead, C0, C1 and F5..FF all land here.
      return false;
    }
    // i + 1 >= n catches a sequence cut off right after its lead byte.
    if (i + 1 >= n || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (!continuation(i + k)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace qm
