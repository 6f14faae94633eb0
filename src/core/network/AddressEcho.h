// Reading the answer of a public address-echo service: the address this machine (or the Tor
// exit) is seen from. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Only status 200 counts. The body is trimmed of white space; when it begins with "{" it is
// parsed as JSON and its "ip" member (a string) is taken. The result is accepted when it is
// non-empty and holds nothing but digits, hexadecimal letters, dots and colons.
std::optional<std::string> acceptAddressEcho(int status, std::string_view body);

}  // namespace qm
