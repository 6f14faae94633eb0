// The public address-echo services and their answers: the address this machine (or the Tor
// exit) is seen from. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Only status 200 counts. The body is trimmed of white space; when it begins with "{" it is
// parsed as JSON and its "ip" member (a string) is taken. The result is accepted when it is
// non-empty and holds nothing but digits, hexadecimal letters, dots and colons.
std::optional<std::string> acceptAddressEcho(int status, std::string_view body);

// The services a direct connection looks its own address up with when nothing else is
// configured: the first answers with a JSON object holding "ip", the second with the bare
// address.
std::vector<std::string> addressEchoUrlsFromEnvironment();
// The services the Tor exit address is looked up with: two JSON services, then two plain ones.
std::vector<std::string> exitAddressEchoUrlsFromEnvironment();
// Both lists are replaced by QUILLMERE_ADDRESS_ECHO_URLS (URLs separated by commas; empty for
// none) when it is set, so that test runs stay on loopback.

}  // namespace qm
