#include "pairing/JoinCodes.h"

#include <map>

#include <gtest/gtest.h>

#include "relay/JoinCode.h"

namespace qm {
namespace {

TEST(JoinCodesTest, CodesUseOnlyTheUnambiguousAlphabetEvenly) {
  std::map<char, int> counts;
  constexpr int kCodes = 2000;
  for (int i = 0; i < kCodes; ++i) {
    const std::string code = generateJoinCode();
    ASSERT_EQ(code.size(), kJoinCodeLength);
    for (char c : code) {
      ASSERT_NE(kJoinCodeAlphabet.find(c), std::string_view::npos) << "'" << c << "' in " << code;
      ++counts[c];
    }
    // What a person types back comes out unchanged.
    ASSERT_EQ(normaliseJoinCode(code), code);
  }
  // 24,000 draws over 30 symbols: 800 expected each; a symbol never or rarely drawn means a
  // biased or broken draw.
  ASSERT_EQ(counts.size(), kJoinCodeAlphabet.size());
  for (const auto& [symbol, count] : counts) {
    EXPECT_GT(count, 600) << symbol;
    EXPECT_LT(count, 1000) << symbol;
  }
}

TEST(JoinCodesTest, ALoggedCodeShowsNothingOfIt) {
  const std::string code = generateJoinCode();
  const std::string redacted = redactJoinCode(code);
  for (std::size_t i = 0; i + 3 <= code.size(); ++i) {
    EXPECT_EQ(redacted.find(code.substr(i, 3)), std::string::npos);
  }
}

}  // namespace
}  // namespace qm
