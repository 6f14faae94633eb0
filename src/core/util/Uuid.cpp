/*
 * Builds a version-4 UUID from 16 random bytes and checks a text against exactly that lower-case
 * form.
 */
#include "util/Uuid.h"

#include <array>

#include "util/Hex.h"
#include "util/Random.h"

namespace qm {

std::string newUuidV4() {
  std::array<std::uint8_t, 16> b{};
  fillRandom(b.data(), b.size());
  // The high nibble of byte 6 becomes 4, the version.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 become 10, so its first hex digit is 8, 9, a or b.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    appendHexByte(out, b[i]);
  }
  return out;
}

bool isLowerUuidV4(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Counting the dashes, index 14 is the first digit of byte 6 and index 19 the first digit of
  // byte 8.
  const char variant = text[19];
  return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

}  // namespace qm
