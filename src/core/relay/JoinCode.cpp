/*
 * Drops every '-' and whitespace character and upper-cases the rest byte by byte; for example
 * "ab-c d" becomes "ABCD".
 */
#include "relay/JoinCode.h"

#include <cctype>

namespace qm {

std::string normaliseJoinCode(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (const char c : typed) {
    if (c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace qm
