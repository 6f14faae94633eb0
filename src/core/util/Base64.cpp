/*
 * Encodes bytes as Base64 text and decodes it back with strict checks, for either of two
 * alphabets. Both directions index the same 64-character alphabet string. Decoding uses a
 * 256-entry reverse table built at compile time from that string. Encoding writes whole three-byte
 * groups and then a short tail into output that is already filled with "=". Decoding walks all
 * groups but the last in a loop, then decodes the last group apart from the rest, because only it
 * may hold fill.
 */
#include "util/Base64.h"

#include <array>

namespace qm {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Every byte value not in the alphabet stays -1, so the decoder can reject it by a sign test
// alone.
constexpr std::array<std::int8_t, 256> reverseTable(std::string_view alphabet) {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto kStandardReverse = reverseTable(kStandard);
constexpr auto kUrlSafeReverse = reverseTable(kUrlSafe);

}  // namespace

std::string base64Encode(ByteView bytes, Base64Alphabet alphabet) {
  const char* table = (alphabet == Base64Alphabet::Standard ? kStandard : kUrlSafe).data();
  // Rounds up to whole four-character groups, already "=" so the tail needs no padding writes; 4
  // bytes give (6 / 3) * 4 = 8 characters.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  const std::uint8_t* in = bytes.data();
  const std::size_t whole = bytes.size() / 3 * 3;
  for (std::size_t i = 0; i < whole; i += 3, o += 4) {
    // Three bytes make 24 bits, cut into four 6-bit indexes from the top down.
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    o[0] = table[(v >> 18) & 63];
    o[1] = table[(v >> 12) & 63];
    o[2] = table[(v >> 6) & 63];
    o[3] = table[v & 63];
  }
  const std::size_t rest = bytes.size() - whole;
  if (rest > 0) {
    // Missing bytes count as zero: one left-over byte 0xFF gives v = 0xFF0000, indexes 63 and 48,
    // so "/w==".
    std::uint32_t v = std::uint32_t{in[whole]} << 16;
    if (rest == 2) v |= std::uint32_t{in[whole + 1]} << 8;
    o[0] = table[(v >> 18) & 63];
    o[1] = table[(v >> 12) & 63];
    if (rest == 2) o[2] = table[(v >> 6) & 63];  // the rest stays "="
  }
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text, Base64Alphabet alphabet) {
  const auto& rev = alphabet == Base64Alphabet::Standard ? kStandardReverse : kUrlSafeReverse;
  // The length check comes first, so only a length that is a multiple of four, including zero,
  // reaches the empty case.
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return Bytes{};
  std::size_t fill = 0;
  // Fill is counted from the last two characters only; an "=" anywhere else maps to -1 and fails
  // its lookup. "/w==" gives 4 / 4 * 3 - 2 = 1 byte.
  if (text.back() == '=') fill = text[text.size() - 2] == '=' ? 2 : 1;
  Bytes out(text.size() / 4 * 3 - fill);
  std::uint8_t* o = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  // Every group but the last has four digits. A character outside the alphabet ("=" included)
  // maps to -1; or-ing the four lookups shows whether any was one.
  const std::size_t groups = text.size() / 4 - 1;
  for (std::size_t g = 0; g < groups; ++g, in += 4, o += 3) {
    const int a = rev[in[0]], b = rev[in[1]], c = rev[in[2]], d = rev[in[3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    const auto v = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  // The last group: 4 - fill digits, then the fill.
  const std::size_t digits = 4 - fill;
  std::uint32_t v = 0;
  // Fill positions shift in zero bits, so the decoded bytes sit where they would in a full group.
  for (std::size_t k = 0; k < 4; ++k) {
    if (k >= digits) {
      v <<= 6;
      continue;
    }
    const int d = rev[in[k]];
    if (d < 0) return std::nullopt;
    v = (v << 6) | static_cast<std::uint32_t>(d);
  }
  o[0] = static_cast<std::uint8_t>(v >> 16);
  if (digits >= 3) o[1] = static_cast<std::uint8_t>(v >> 8);
  if (digits == 4) o[2] = static_cast<std::uint8_t>(v);
  // Bits below the last decoded byte must be zero, or two texts would decode alike.
  if (digits == 2 && (v & 0xFFFF) != 0) return std::nullopt;
  if (digits == 3 && (v & 0xFF) != 0) return std::nullopt;
  return out;
}

}  // namespace qm
