/*
 * Checks that newUuidV4 yields distinct ids that isLowerUuidV4 accepts, and that isLowerUuidV4
 * accepts only the canonical lower-case, hyphenated version 4 form.
 */
#include "util/Uuid.h"

#include <set>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(UuidTest, NewIdsAreDistinctLowerCaseVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = newUuidV4();
    ASSERT_TRUE(isLowerUuidV4(id)) << id;
    seen.insert(id);
  }
  // The set keeps one copy of any repeated id, so a size of exactly 1000 means no two of the
  // generated ids were equal.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidTest, RecognisesOnlyCanonicalLowerCaseVersion4) {
  const std::pair<const char*, bool> cases[] = {
      {"3f1c2a9e-5b7d-4c21-9e8f-0a1b2c3d4e5f", true},
      {"3F1C2A9E-5B7D-4C21-9E8F-0A1B2C3D4E5F", false},  // upper case
      {"3f1c2a9e-5b7d-1c21-9e8f-0a1b2c3d4e5f", false},  // version 1
      {"3f1c2a9e-5b7d-4c21-7e8f-0a1b2c3d4e5f", false},  // wrong variant
      {"3f1c2a9e5b7d4c219e8f0a1b2c3d4e5f", false},      // no hyphens
      {"../x", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(isLowerUuidV4(text), expected) << text;
}

}  // namespace
}  // namespace qm
