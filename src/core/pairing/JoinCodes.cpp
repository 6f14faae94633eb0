#include "pairing/JoinCodes.h"

#include <cstdint>

#include "util/Random.h"

namespace qm {

std::string generateJoinCode() {
  // 240 is the largest multiple of 30 below 256: bytes at or above it are drawn again, so every
  // character is equally likely.
  constexpr unsigned kAcceptBelow = 256 - 256 % kJoinCodeAlphabet.size();
  std::string code;
  code.reserve(kJoinCodeLength);
  while (code.size() < kJoinCodeLength) {
    for (std::uint8_t byte : randomBytes(kJoinCodeLength)) {
      if (byte >= kAcceptBelow) continue;
      code.push_back(kJoinCodeAlphabet[byte % kJoinCodeAlphabet.size()]);
      if (code.size() == kJoinCodeLength) break;
    }
  }
  return code;
}

std::string redactJoinCode(std::string_view code) {
  return code.empty() ? "(none)" : "[redacted]";
}

}  // namespace qm
