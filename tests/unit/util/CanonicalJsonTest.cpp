/*
 * Tests canonicalJson, which writes a JSON value in one fixed text form so that equal values give
 * identical text whatever the key order of the input. Object keys sort by UTF-16 code units at
 * every depth while array order is kept. Escaping is minimal, numbers take a fixed form, and
 * nesting past kMaxCanonicalJsonDepth is refused.
 */
#include "util/CanonicalJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qm {
namespace {

using nlohmann::json;

TEST(CanonicalJsonTest, OrdersKeysByUtf16CodeUnitsAtEveryDepth) {
  // U+1F600 (surrogates D83D DE00) sorts before U+E000 in UTF-16 but after it in UTF-8 bytes.
  const std::string astral = "\xF0\x9F\x98\x80";
  const std::string privateUse = "\xEE\x80\x80";
  json value = {{privateUse, 1}, {astral, 2}, {"b", {{"z", 1}, {"a", {{"y", true}, {"x", nullptr}}}}},
                {"a", json::array({json{{"d", 1}, {"c", 2}}, 3})}};
  // Keys are sorted inside nested objects, including objects held in arrays, while the array keeps
  // its element order.
  EXPECT_EQ(canonicalJson(value), "{\"a\":[{\"c\":2,\"d\":1},3],\"b\":{\"a\":{\"x\":null,\"y\":true},\"z\":1},\"" +
                                      astral + "\":2,\"" + privateUse + "\":1}");
}

TEST(CanonicalJsonTest, KeyOrderOfTheInputDoesNotMatter) {
  const json a = json::parse(R"({"type":"event","id":"1","event":{"room_id":"r","ciphertext":"c"}})");
  const json b = json::parse(R"({"event":{"ciphertext":"c","room_id":"r"},"id":"1","type":"event"})");
  EXPECT_EQ(canonicalJson(a), canonicalJson(b));
}

TEST(CanonicalJsonTest, UsesMinimalEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"quote\"", R"("quote\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"slash/", "\"slash/\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(canonicalJson(json(text)), expected);
}

TEST(CanonicalJsonTest, WritesNumbersAndLiterals) {
  // Integers above 2^53, up to the unsigned 64-bit maximum, keep every digit, so they are not
  // written through a double.
  EXPECT_EQ(canonicalJson(json::parse(R"([0,-7,9007199254740993,18446744073709551615,true,false,null])")),
            "[0,-7,9007199254740993,18446744073709551615,true,false,null]");
  // Whole-valued doubles lose the fraction, 2.0 becomes "2", and exponents carry a sign, as in
  // "1e+300".
  EXPECT_EQ(canonicalJson(json::parse("[1.5,2.0,-0.25,1e300]")), "[1.5,2,-0.25,1e+300]");
  // Negative zero reads back as the integer 0: writing it "-0" would make a text whose own
  // canonical form differs, and a signature over it would not verify after a round trip.
  EXPECT_EQ(canonicalJson(json::parse("[-0.0,0.0,-0]")), "[0,0,0]");
  EXPECT_EQ(canonicalJson(json::parse(canonicalJson(json(-0.0)))), canonicalJson(json(-0.0)));
  EXPECT_EQ(canonicalJson(json::object()), "{}");
  EXPECT_EQ(canonicalJson(json::array()), "[]");
}

TEST(CanonicalJsonTest, RefusesNestingBeyondTheLimit) {
  json deep = json::array();
  // Starting from [] and wrapping kMaxCanonicalJsonDepth+5 times must throw std::invalid_argument.
  for (std::size_t i = 0; i < kMaxCanonicalJsonDepth + 5; ++i) deep = json::array({deep});
  EXPECT_THROW(canonicalJson(deep), std::invalid_argument);
  json fine = json::array();
  // Wrapping one time fewer than the limit gives exactly the limit's depth, which is still
  // accepted.
  for (std::size_t i = 0; i < kMaxCanonicalJsonDepth - 1; ++i) fine = json::array({fine});
  EXPECT_NO_THROW(canonicalJson(fine));
}

}  // namespace
}  // namespace qm
