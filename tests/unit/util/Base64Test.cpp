/*
 * Tests the base64 encoder and strict decoder in the standard and URL-safe alphabets against the
 * RFC 4648 vectors, malformed input and every length up to 100 bytes. It also tests the hex
 * helpers.
 */
#include "util/Base64.h"

#include <gtest/gtest.h>

#include "util/Hex.h"

namespace qm {
namespace {

TEST(Base64Test, EncodesRfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64Encode(plain), encoded);
    auto decoded = base64Decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(toText(*decoded), plain);
  }
}

TEST(Base64Test, AlphabetsDifferOnlyInTwoCharacters) {
  // Traced: 0xfb 0xff 0xbf splits into the 6-bit groups 111110 111111 111110 111111, which are 62,
  // 63, 62, 63. These are exactly the two characters where the alphabets differ.
  const Bytes bytes = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64Encode(bytes), "+/+/");
  EXPECT_EQ(base64Encode(bytes, Base64Alphabet::UrlSafe), "-_-_");
  EXPECT_EQ(base64Decode("-_-_", Base64Alphabet::UrlSafe), bytes);
  // Each decoder rejects the other alphabet's two characters.
  EXPECT_FALSE(base64Decode("-_-_"));
  EXPECT_FALSE(base64Decode("+/+/", Base64Alphabet::UrlSafe));
}

TEST(Base64Test, StrictDecodingRejectsWhatNoEncoderWrites) {
  const char* rejected[] = {
      "Zg",         // missing fill
      "Zg=",        // length not a multiple of four
      "Z===",       // three fill characters
      "Zh==",       // non-zero leftover bits
      "Zm9=",       // non-zero leftover bits with one fill
      "Zm 9v",      // whitespace
      "Zm9v\n",     // newline
      "Z=g=",       // fill in the middle of a group
      "Zg==Zm9v",   // fill before the end
      "Zm9*",       // outside the alphabet
  };
  for (const char* text : rejected) EXPECT_FALSE(base64Decode(text)) << text;
}

TEST(Base64Test, EveryLengthRoundTripsInBothAlphabets) {
  Bytes bytes;
  for (std::size_t length = 0; length <= 100; ++length) {
    for (const auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
      const std::string text = base64Encode(bytes, alphabet);
      // Four characters per started group of three bytes. For example, 4 bytes give (4+2)/3*4 = 8
      // characters.
      EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
      EXPECT_EQ(base64Decode(text, alphabet), bytes) << text;
      if (!text.empty()) {
        std::string broken = text;
        // A character outside both alphabets anywhere in the text must make decoding fail.
        broken[text.size() / 2] = '*';
        EXPECT_FALSE(base64Decode(broken, alphabet)) << broken;
      }
    }
    // The byte is appended after the checks, so the first pass covers the empty input.
    // length*37+11 wraps modulo 256 to vary the byte values.
    bytes.push_back(static_cast<std::uint8_t>(length * 37 + 11));
  }
}

TEST(Base64Test, HexIsLowerCaseAndRoundTrips) {
  const Bytes bytes = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(toHex(bytes), "000fa0ff");
  // fromHex accepts either case. Odd length and non-hex digits are rejected.
  EXPECT_EQ(fromHex("000FA0ff"), bytes);
  EXPECT_FALSE(fromHex("abc"));
  EXPECT_FALSE(fromHex("zz"));
}

}  // namespace
}  // namespace qm
