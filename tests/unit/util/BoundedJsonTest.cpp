/*
 * Tests the bounded JSON reader. jsonDepthWithin counts bracket nesting outside strings against
 * kMaxJsonDepth, and parseBoundedJson returns a discarded value instead of throwing for text that
 * is too deep or invalid. A caller may pass a smaller limit.
 */
#include "util/BoundedJson.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

// For example, nested(2) is "[[]]".
std::string nested(std::size_t depth, char open = '[', char close = ']', std::string_view inner = "") {
  return std::string(depth, open) + std::string(inner) + std::string(depth, close);
}

TEST(BoundedJsonTest, DepthIsCountedOutsideStringsOnly) {
  struct Case {
    const char* name;
    std::string text;
    bool withinDepth;
    bool parses;
  };
  const std::string atLimit = nested(kMaxJsonDepth);
  const std::string tooDeep = nested(kMaxJsonDepth + 1);
  const Case cases[] = {
      {"scalar", "42", true, true},
      {"arrays at the limit", atLimit, true, true},
      {"arrays one level deeper", tooDeep, false, false},
      {"objects one level deeper",
       [] {
         std::string t;
         for (std::size_t i = 0; i <= kMaxJsonDepth; ++i) t += "{\"a\":";
         return t + "1" + std::string(kMaxJsonDepth + 1, '}');
       }(),
       false, false},
      {"brackets inside a string", "[\"" + tooDeep + "\"]", true, true},
      {"escaped quote keeps the string open", "[\"\\\"" + tooDeep + "\"]", true, true},
      {"escaped backslash ends before the quote", "[\"\\\\\"," + tooDeep + "]", false, false},
      {"deep and unterminated", std::string(250000, '['), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonDepthWithin(c.text), c.withinDepth) << c.name;
    EXPECT_EQ(!parseBoundedJson(c.text).is_discarded(), c.parses) << c.name;
  }
}

TEST(BoundedJsonTest, InvalidTextIsDiscardedWithoutThrowing) {
  for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "\xff\xfe", "]]]][[[["}) {
    EXPECT_TRUE(parseBoundedJson(text).is_discarded()) << text;
  }
  EXPECT_EQ(parseBoundedJson(R"({"a":[1,{"b":null}]})"), nlohmann::json::parse(R"({"a":[1,{"b":null}]})"));
}

TEST(BoundedJsonTest, CallersMayAskForLessDepth) {
  // The limit is inclusive: depth 3 is refused at limit 2 and depth 2 is accepted.
  EXPECT_TRUE(parseBoundedJson("[[[1]]]", 2).is_discarded());
  EXPECT_FALSE(parseBoundedJson("[[1]]", 2).is_discarded());
}

}  // namespace
}  // namespace qm
