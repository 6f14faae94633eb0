// Version-4 UUIDs in lower-case canonical text (8-4-4-4-12). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace qm {

std::string newUuidV4();

// True for exactly the texts newUuidV4 can produce: lower-case hex, version 4, RFC 4122 variant.
bool isLowerUuidV4(std::string_view text);

}  // namespace qm
