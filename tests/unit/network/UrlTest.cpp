/*
 * Checks parseUrl, which splits a URL into scheme, lowercased host, port and request target, and
 * hostHeader, which is built from the result. Every case runs through the same loop and streams
 * its input text into the failure message, so a broken case names itself.
 */
#include "network/Url.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// A missing port takes the scheme's default, 443 for https and wss and 80 for http. A fragment is
// dropped, and an empty path becomes "/" in front of any query.
TEST(UrlTest, ParsesTheFourSchemes) {
  struct Case {
    const char* text;
    Url expected;
  };
  const Case cases[] = {
      {"http://127.0.0.1:54321/rest/v1/rpc/publish_room", {"http", "127.0.0.1", 54321, "/rest/v1/rpc/publish_room"}},
      {"HTTPS://Relay.Example", {"https", "relay.example", 443, "/"}},
      {"ws://localhost:4000/realtime/v1/websocket?apikey=k&vsn=1.0.0",
       {"ws", "localhost", 4000, "/realtime/v1/websocket?apikey=k&vsn=1.0.0"}},
      {"wss://relay.example?x=1#frag", {"wss", "relay.example", 443, "/?x=1"}},
      {"http://[::1]:8080/a", {"http", "::1", 8080, "/a"}},
      {"http://h/", {"http", "h", 80, "/"}},
  };
  for (const auto& c : cases) {
    const auto url = parseUrl(c.text);
    // ASSERT stops this case before the dereference on the next line can touch an empty optional.
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(*url, c.expected) << c.text;
  }
}

TEST(UrlTest, RejectsWhatCouldReshapeARequest) {
  const char* bad[] = {
      "ftp://host/", "http:/host", "http://", "http://user@host/", "http://host:0/", "http://host:65536/",
      "http://host:/", "http://host:8x/", "http://ho st/", "http://host/a b", "http://host/a\r\nX-Injected: 1",
      "http://host/\x7f", "http://[::1/", "http://[127.0.0.1]/", "http://host\r\n/",
  };
  for (const char* text : bad) EXPECT_FALSE(parseUrl(text).has_value()) << text;
  // A NUL inside an IPv6 literal must not end the address early and leave bytes in the host.
  EXPECT_FALSE(parseUrl(std::string("ws://[::\0\0evil1]/", 17)).has_value());
  EXPECT_FALSE(parseUrl("http://[::1%25eth0]/").has_value());
  // The 254-byte host is refused and the 253-byte host passes, so the host length limit sits
  // exactly between the two.
  EXPECT_FALSE(parseUrl("http://" + std::string(254, 'a') + "/").has_value());
  EXPECT_TRUE(parseUrl("http://" + std::string(253, 'a') + "/").has_value());
}

TEST(UrlTest, HostHeaderOmitsTheDefaultPort) {
  EXPECT_EQ(parseUrl("https://relay.example/")->hostHeader(), "relay.example");
  EXPECT_EQ(parseUrl("https://relay.example:8443/")->hostHeader(), "relay.example:8443");
  EXPECT_EQ(parseUrl("http://[::1]:8080/")->hostHeader(), "[::1]:8080");
  // An explicit port is left out only when it equals the scheme's default, as the ws URL on 80
  // shows. A bracketed IPv6 host keeps its brackets when a port follows.
  EXPECT_EQ(parseUrl("ws://h:80/")->hostHeader(), "h");
}

}  // namespace
}  // namespace qm
