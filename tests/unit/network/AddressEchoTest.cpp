/*
 * Checks that acceptAddressEcho returns an address only for status 200 and a body that, once
 * surrounding whitespace is trimmed, is a bare address or a JSON object whose "ip" string is one.
 * Other statuses, HTML, a missing or non-string "ip", extra text after the address, truncated JSON
 * and blank bodies give no value.
 */
#include "network/AddressEcho.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(AddressEchoTest, AcceptsOnlyAnAddress) {
  struct Case {
    int status;
    const char* body;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {200, "203.0.113.7", "203.0.113.7"},
      {200, "203.0.113.7\n", "203.0.113.7"},  // the plain-text services end with a line break
      {200, "  2001:db8::1 \r\n", "2001:db8::1"},
      {200, R"({"ip":"198.51.100.4"})", "198.51.100.4"},
      {200, " {\"ip\":\"198.51.100.4\",\"country\":\"XX\"}\n", "198.51.100.4"},
      {200, "<html><body>203.0.113.7</body></html>", std::nullopt},
      {200, R"({"address":"198.51.100.4"})", std::nullopt},  // no "ip"
      {200, R"({"ip":17})", std::nullopt},
      {200, R"({"ip":"198.51.100.4 ; rm"})", std::nullopt},
      {200, R"({"ip":)", std::nullopt},
      {200, "", std::nullopt},
      {200, "   \n", std::nullopt},
      {500, "203.0.113.7", std::nullopt},
      {204, "203.0.113.7", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(acceptAddressEcho(c.status, c.body), c.expected) << c.body;
}

}  // namespace
}  // namespace qm
