/*
 * Checks RequestTarget::parse, which splits a request target into a percent-decoded path and query
 * parameters and refuses targets it cannot read.
 */
#include "server/gateway/HttpTypes.h"

#include <gtest/gtest.h>

namespace qm::gateway {
namespace {

TEST(HttpTypesTest, TargetsAreReadAsPathAndDecodedQuery) {
  struct Case {
    std::string target;
    std::string path;
    const char* name;
    std::optional<std::string> value;
  };
  // The cases separate the decoding rules. '+' turns into a space only in the query. A repeated
  // name yields its first occurrence, even when that one has no '='. %00 decodes to a real NUL
  // byte inside the value.
  const Case cases[] = {
      {"/realtime/v1/websocket?apikey=k&x-relay-auth=a%2Fb", "/realtime/v1/websocket", "x-relay-auth", "a/b"},
      {"/realtime/v1/websocket?apikey=k", "/realtime/v1/websocket", "x-room-id", std::nullopt},
      {"/rest/v1/rpc/f%C3%A9?x=a+b", "/rest/v1/rpc/f\xC3\xA9", "x", "a b"},  // '+' is a space in the query
      {"/rest/v1/rpc/a+b?x=%2B", "/rest/v1/rpc/a+b", "x", "+"},             // ... not in the path
      {"/a?x&x=2", "/a", "x", ""},                                          // the first one counts
      {"/a?x=%00y", "/a", "x", std::string("\0y", 2)},                      // a NUL byte is a byte
  };
  for (const auto& c : cases) {
    const auto t = RequestTarget::parse(c.target);
    ASSERT_TRUE(t.has_value()) << c.target;
    EXPECT_EQ(t->path(), c.path) << c.target;
    EXPECT_EQ(t->param(c.name), c.value) << c.target;
  }
}

TEST(HttpTypesTest, MalformedTargetsAreRefused) {
  // Refused targets: a truncated escape, a non-hex escape, a raw space, a fragment, an absolute
  // URL, the asterisk form and an empty target.
  for (const char* target : {"/a%", "/a%4", "/a?x=%zz", "/a b", "/a?x=1#f", "http://host/a", "*", ""}) {
    EXPECT_FALSE(RequestTarget::parse(target).has_value()) << target;
  }
}

}  // namespace
}  // namespace qm::gateway
