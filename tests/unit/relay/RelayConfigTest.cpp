/*
 * Checks that realtimeUrl maps http to ws and https to wss and adds the websocket path with the
 * key and version as query. Letters, digits and .-_~ of the key pass through unchanged. In the
 * second case, +, /, = and the byte 0xFF become %2B, %2F, %3D and %FF.
 */
#include "relay/RelayConfig.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(RelayConfigTest, RealtimeUrlSwapsTheSchemeAndPercentEncodesTheKey) {
  struct Case {
    const char* url;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"http://127.0.0.1:54321", "anon.key-1_~",
       "ws://127.0.0.1:54321/realtime/v1/websocket?apikey=anon.key-1_~&vsn=1.0.0"},
      {"https://relay.example", "a+b/c=\xff",
       "wss://relay.example/realtime/v1/websocket?apikey=a%2Bb%2Fc%3D%FF&vsn=1.0.0"},
  };
  for (const auto& c : cases) {
    const RelayConfig config{c.url, c.key, "card"};
    EXPECT_EQ(config.realtimeUrl(), c.expected) << c.url;
  }
}

}  // namespace
}  // namespace qm
