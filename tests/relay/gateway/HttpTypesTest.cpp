#include "server/gateway/HttpTypes.h"

#include <gtest/gtest.h>

namespace qm::gateway {
namespace {

TEST(HttpTypesTest, PercentDecodingKeepsWhatIsNotAnEscape) {
  struct Case {
    std::string encoded;
    std::string decoded;
  };
  const Case cases[] = {
      {"a%2Bb%3d", "a+b="},    // either case of hex digits
      {"a+b", "a b"},          // form encoding of a space
      {"100%", "100%"},        // a lone percent at the end
      {"%4", "%4"},            // too short to be an escape
      {"%zz%41", "%zzA"},      // not hex, then a valid escape
      {"%00x", std::string("\0x", 2)},  // a NUL byte is kept as a byte
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.encoded), c.decoded) << c.encoded;
}

TEST(HttpTypesTest, QueryParametersAreFoundByNameAndDecoded) {
  EXPECT_EQ(queryParam("/realtime/v1/websocket?apikey=k&x-relay-auth=a%2Fb", "x-relay-auth"), "a/b");
  EXPECT_EQ(queryParam("/realtime/v1/websocket?apikey=k", "x-room-id"), std::nullopt);
}

}  // namespace
}  // namespace qm::gateway
