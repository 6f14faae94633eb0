#include "protection/PinPad.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(PinPadTest, HandsOutTheEntryOnceWhenTheSixthDigitArrives) {
  PinPad pad;
  for (int digit : {4, 8, 2, 9, 1}) EXPECT_FALSE(pad.pressDigit(digit));
  EXPECT_EQ(pad.filled(), 5u);
  EXPECT_EQ(pad.pressDigit(5), std::optional<std::string>("482915"));
  // A seventh digit, or more, neither changes the entry nor completes it again.
  EXPECT_FALSE(pad.pressDigit(7));
  EXPECT_FALSE(pad.pressDigit(0));
  EXPECT_EQ(pad.filled(), 6u);
  // Only clearing the entry lets a new one start.
  pad.pressBackspace();
  EXPECT_EQ(pad.pressDigit(3), std::optional<std::string>("482913"));
}

TEST(PinPadTest, ErrorsClearWithTheNextKeyAndBackspaceStopsAtEmpty) {
  PinPad pad;
  pad.pressDigit(1);
  pad.showError("INCORRECT PIN");
  EXPECT_EQ(pad.filled(), 0u);
  EXPECT_EQ(pad.error(), "INCORRECT PIN");
  pad.pressBackspace();
  EXPECT_EQ(pad.error(), "");
  EXPECT_EQ(pad.filled(), 0u);

  pad.showError("PINs DO NOT MATCH");
  pad.pressDigit(2);
  EXPECT_EQ(pad.error(), "");
  EXPECT_EQ(pad.filled(), 1u);
  for (int key : {-1, 10, 42}) EXPECT_FALSE(pad.pressDigit(key));
  EXPECT_EQ(pad.filled(), 1u);
}

}  // namespace
}  // namespace qm
