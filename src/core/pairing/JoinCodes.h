// Join codes: the one-time secret a host shows and a guest types. Generation from the secure
// random source and the form in which a code may appear in a log line. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// The digits 2 to 9 and the upper-case letters without I, L, O and U: nothing that reads as
// another character when typed from a screen.
inline constexpr std::string_view kJoinCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t kJoinCodeLength = 12;

// Twelve characters, each drawn independently and uniformly from the alphabet.
std::string generateJoinCode();

// What a log line shows in place of a join code: the code is the only secret the relay's
// invite lookup depends on, so no part of it is ever written.
std::string redactJoinCode(std::string_view code);

}  // namespace qm
