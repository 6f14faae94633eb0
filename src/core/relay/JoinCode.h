// The join code as it enters every derivation and lookup: trimmed, without "-" and " ", upper
// case. Pure.
#pragma once

#include <string>
#include <string_view>

namespace qm {

std::string normaliseJoinCode(std::string_view typed);

}  // namespace qm
