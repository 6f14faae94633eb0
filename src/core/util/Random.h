// Bytes from the operating system's cryptographically secure random source. Any thread.
#pragma once

#include <cstddef>

#include "util/Bytes.h"

namespace qm {

// Throws std::runtime_error when the random source fails; callers never get weak bytes.
Bytes randomBytes(std::size_t count);
void fillRandom(std::uint8_t* out, std::size_t count);

}  // namespace qm
