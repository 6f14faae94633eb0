// Strict UTF-8 validation (RFC 3629). Pure, any thread.
#pragma once

#include <string_view>

namespace qm {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogate code points
// (U+D800..U+DFFF), nothing above U+10FFFF, no truncated sequence. U+0000 is allowed.
bool isStrictUtf8(std::string_view bytes);

}  // namespace qm
