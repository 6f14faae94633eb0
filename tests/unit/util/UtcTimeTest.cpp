/*
 * Tests the UTC time helpers. The room form writes milliseconds and adds microseconds only when
 * they are not a whole millisecond. The entry form always writes six fraction digits, so its text
 * sorts in time order. The parser accepts the several forms peers and the relay write and rejects
 * text that is not a valid time. Unix milliseconds convert both ways.
 */
#include "util/UtcTime.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono;

// Builds a UtcTime from calendar fields plus microseconds.
UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, int micros) {
  return sys_days{year(y) / month(mo) / day(d)} + hours(h) + minutes(mi) + seconds(s) + microseconds(micros);
}

TEST(UtcTimeTest, RoomFormAddsMicrosecondsOnlyWhenPresent) {
  // 4000us is a whole 4ms and prints ".004". 4012us does not divide evenly and prints ".004012".
  EXPECT_EQ(formatRoomTime(at(2026, 1, 31, 9, 5, 7, 4000)), "2026-01-31T09:05:07.004Z");
  EXPECT_EQ(formatRoomTime(at(2026, 1, 31, 9, 5, 7, 4012)), "2026-01-31T09:05:07.004012Z");
  EXPECT_EQ(formatRoomTime(unixEpoch()), "1970-01-01T00:00:00.000Z");
}

TEST(UtcTimeTest, EntryFormHasFixedWidth) {
  EXPECT_EQ(formatEntryTime(at(2026, 1, 31, 9, 5, 7, 4012)), "2026-01-31T09:05:07.004012Z");
  EXPECT_EQ(formatEntryTime(at(2026, 1, 31, 9, 5, 7, 0)), "2026-01-31T09:05:07.000000Z");
}

// Sorting the times and sorting their entry texts must give the same order. For example, the 2025
// time comes first in both.
TEST(UtcTimeTest, EntryTextOrderIsTimeOrder) {
  std::vector<UtcTime> times = {at(2026, 1, 31, 9, 5, 7, 1),      at(2026, 1, 31, 9, 5, 7, 0),
                                at(2026, 1, 31, 9, 5, 7, 999999), at(2025, 12, 31, 23, 59, 59, 999999),
                                at(2026, 1, 31, 9, 5, 7, 1000),   at(2026, 1, 31, 10, 0, 0, 0)};
  std::vector<std::string> texts;
  for (auto t : times) texts.push_back(formatEntryTime(t));
  std::sort(times.begin(), times.end());
  std::sort(texts.begin(), texts.end());
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_EQ(texts[i], formatEntryTime(times[i]));
    // Parsing the entry text gives back the exact time.
    EXPECT_EQ(parseUtcTime(texts[i]), times[i]);
  }
}

TEST(UtcTimeTest, ParsesTheFormsPeersAndTheRelayWrite) {
  const UtcTime base = at(2026, 1, 31, 9, 5, 7, 0);
  // No zone means UTC, and a space may replace the T. Offsets are subtracted: 11:05+02:00 and
  // 08:05-0100 are both 09:05Z. Fraction digits past six are cut, so .0040129 gives 4012us.
  // Missing seconds read as zero, and a date alone reads as midnight.
  const std::pair<const char*, UtcTime> cases[] = {
      {"2026-01-31T09:05:07.004012Z", base + microseconds(4012)},
      {"2026-01-31T09:05:07.004Z", base + microseconds(4000)},
      {"2026-01-31T09:05:07Z", base},
      {"2026-01-31T09:05:07", base},
      {"2026-01-31 09:05:07.5+00:00", base + microseconds(500000)},
      {"2026-01-31T11:05:07+02:00", base},
      {"2026-01-31T08:05:07-0100", base},
      {"2026-01-31T09:05:07.0040129Z", base + microseconds(4012)},
      {"2026-01-31T09:05Z", base - seconds(7)},
      {"2026-01-31", at(2026, 1, 31, 0, 0, 0, 0)},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parseUtcTime(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, expected) << text;
  }
}

TEST(UtcTimeTest, RejectsWhatIsNotATime) {
  // Rejected inputs: an impossible date, month 13, unpadded fields, hour 25, a dot with no digits,
  // a doubled Z and a date without dashes.
  const char* rejected[] = {"",        "yesterday",           "2026-02-30T00:00:00Z", "2026-13-01",
                            "2026-1-1", "2026-01-31T25:00:00Z", "2026-01-31T09:05:07.Z", "2026-01-31T09:05:07ZZ",
                            "20260131"};
  for (const char* text : rejected) EXPECT_FALSE(parseUtcTime(text)) << text;
}

TEST(UtcTimeTest, UnixMillisRoundTrip) {
  EXPECT_EQ(toUnixMillis(fromUnixMillis(1767225600000)), 1767225600000);
  // 1s and 999us is 1000.999ms, which converts to 1000, so the conversion truncates rather than
  // rounds.
  EXPECT_EQ(toUnixMillis(at(1970, 1, 1, 0, 0, 1, 999)), 1000);
}

}  // namespace
}  // namespace qm
