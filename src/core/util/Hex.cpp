/*
 * Converts bytes to hexadecimal text and back: encoding writes two digits per byte through
 * appendHexByte, and decoding reads the text in pairs and rejects the whole input on the first bad
 * character.
 */
#include "util/Hex.h"

namespace qm {

void appendHexByte(std::string& out, std::uint8_t byte, HexCase letters) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* digits = letters == HexCase::Upper ? kUpper : kLower;
  // The high four bits pick the first digit and the low four the second, so 0xA7 becomes "a7".
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0x0F]);
}

std::string toHex(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) appendHexByte(out, byte);
  return out;
}

namespace {
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Bytes> fromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(text[2 * i]);
    const int lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "4F", hi is 4 and lo is 15, so the byte is (4 << 4) | 15 = 0x4F.
    out[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  return out;
}

}  // namespace qm
