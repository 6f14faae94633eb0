// Lower-case hexadecimal, two digits per byte. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/Bytes.h"

namespace qm {

std::string toHex(ByteView bytes);
// Accepts upper and lower case; an odd length or a non-hex character gives nullopt.
std::optional<Bytes> fromHex(std::string_view text);

}  // namespace qm
