#include "protection/PinSecret.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Fast enough for tests; the stored form carries its own count, so matching is unaffected.
constexpr unsigned kTestIterations = 1000;

TEST(PinSecretTest, OnlySixAsciiDigitsAreAPin) {
  for (const char* pin : {"000000", "123456", "999999"}) EXPECT_TRUE(isSixDigitPin(pin)) << pin;
  for (const char* pin : {"", "12345", "1234567", "12345a", " 12345", "12345\n", "１２３４５６", "-12345"}) {
    EXPECT_FALSE(isSixDigitPin(pin)) << pin;
  }
}

TEST(PinSecretTest, AStoredHashMatchesItsPinOnlyAndDoesNotGiveItAway) {
  const std::string stored = hashPin("482915", kTestIterations);
  EXPECT_TRUE(stored.starts_with("v1$pbkdf2-sha256$1000$")) << stored;
  EXPECT_EQ(stored.find("482915"), std::string::npos);
  EXPECT_EQ(matchPin("482915", stored), PinMatch::hashed);
  EXPECT_EQ(matchPin("482916", stored), PinMatch::none);
  EXPECT_EQ(matchPin("", stored), PinMatch::none);
  // A fresh salt each time: equal PINs do not give equal stored values.
  EXPECT_NE(hashPin("482915", kTestIterations), stored);
}

// Made with Python's hashlib.pbkdf2_hmac("sha256", b"246810", bytes(range(16)), 1000, 32), so the
// form can be checked by any standard PBKDF2 implementation.
TEST(PinSecretTest, MatchesAHashMadeByAnIndependentImplementation) {
  const std::string stored = "v1$pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$XyTq0zrnoTEG6LQO7nmNvvHG7m41kE5Rw7jf0yp9PyQ=";
  EXPECT_EQ(matchPin("246810", stored), PinMatch::hashed);
  EXPECT_EQ(matchPin("246811", stored), PinMatch::none);
}

TEST(PinSecretTest, PlainStoredDigitsStillMatchAndAskToBeReplaced) {
  EXPECT_EQ(matchPin("123456", "123456"), PinMatch::legacy);
  EXPECT_EQ(matchPin("123457", "123456"), PinMatch::none);
  EXPECT_EQ(matchPin("12345", "123456"), PinMatch::none);
  EXPECT_EQ(matchPin("1234567", "123456"), PinMatch::none);
}

TEST(PinSecretTest, StoredValuesInNoKnownFormMatchNothing) {
  const std::string salt = "AAECAwQFBgcICQoLDA0ODw==";
  const std::string hash = "XyTq0zrnoTEG6LQO7nmNvvHG7m41kE5Rw7jf0yp9PyQ=";
  const std::string cases[] = {
      "",
      "12345",                                                 // too short to be plain digits
      "1234567",                                               // too long
      "v2$pbkdf2-sha256$1000$" + salt + "$" + hash,            // unknown version
      "v1$pbkdf2-sha512$1000$" + salt + "$" + hash,            // unknown algorithm
      "v1$pbkdf2-sha256$999$" + salt + "$" + hash,             // too cheap to mean anything
      "v1$pbkdf2-sha256$10000001$" + salt + "$" + hash,        // would stall every check
      "v1$pbkdf2-sha256$4294967296$" + salt + "$" + hash,      // does not fit
      "v1$pbkdf2-sha256$+1000$" + salt + "$" + hash,
      "v1$pbkdf2-sha256$1000 $" + salt + "$" + hash,
      "v1$pbkdf2-sha256$1000$AAECAwQFBgc=$" + hash,            // salt of 7 bytes
      "v1$pbkdf2-sha256$1000$" + salt + "$" + hash.substr(4),  // not Base64 of 32 bytes
      "v1$pbkdf2-sha256$1000$" + salt + "$" + hash + "$",
      "v1$pbkdf2-sha256$1000$" + salt,
  };
  for (const auto& stored : cases) EXPECT_EQ(matchPin("246810", stored), PinMatch::none) << stored;
}

}  // namespace
}  // namespace qm
