// Lower-case hexadecimal, two digits per byte. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/Bytes.h"

namespace qm {

enum class HexCase { Lower, Upper };

std::string toHex(ByteView bytes);
// Appends the two hex digits of one byte (JSON escapes, UUIDs, percent-encoding use it too).
void appendHexByte(std::string& out, std::uint8_t byte, HexCase letters = HexCase::Lower);
// Accepts upper and lower case; an odd length or a non-hex character gives nullopt.
std::optional<Bytes> fromHex(std::string_view text);

}  // namespace qm
