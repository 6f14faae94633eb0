/*
 * Tests how stored rooms and entries become the items the screens draw, and the US English date
 * texts. roomItemFrom is checked for keeping the name, status, demo flag and timestamp, and for
 * cutting a colour to its low 32 bits. entryItemFrom is checked for taking its text from the
 * decrypted content, then the cached text, and for marking an entry own when its device id matches
 * the one passed in. The date test changes the process time zone and puts it back afterwards.
 */
#include "bridge/RecordItems.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "bridge/DisplayFormats.h"

namespace qm::ui {
namespace {

TEST(RecordItems, ARoomKeepsWhatTheScreensDrawAndOnlyTheLow32BitsOfItsColours) {
  Room room;
  room.id = "2f0a";
  room.name = "Zürich ☕";
  room.status = "FullyOffline";
  // The .250 fraction of a second must survive into createdAt, whose epoch milliseconds are
  // expected to end in 250.
  room.createdAt = *parseUtcTime("2025-11-03T10:00:00.250Z");
  room.peerId = "";
  room.senderColor = 0x1FF6D8299;  // a stored value with bits above 32
  room.isDemo = true;
  const RoomItem item = roomItemFrom(room);
  EXPECT_EQ(item.name, QStringLiteral("Zürich ☕"));
  EXPECT_TRUE(item.isFullyOffline());
  EXPECT_FALSE(item.hasPeer);  // an empty peer is no peer
  EXPECT_TRUE(item.isDemo);
  // 0x1FF6D8299 loses the bit above 32 and becomes 0xFF6D8299; the receiver colour, never set,
  // stays nullopt.
  EXPECT_EQ(item.senderColor, std::optional<std::uint32_t>(0xFF6D8299));
  EXPECT_EQ(item.receiverColor, std::nullopt);
  EXPECT_EQ(item.createdAt.toMSecsSinceEpoch(), 1762164000250);
}

TEST(RecordItems, AnEntryShowsItsDecryptedTextElseTheCachedTextElseNone) {
  Entry entry;
  entry.id = "e1";
  entry.deviceId = "unknown";
  entry.syncState = 3;
  struct Case {
    std::optional<std::string> decrypted;
    std::optional<std::string> cached;
    std::optional<QString> shown;
  };
  // Decrypted content wins over the cached text; with neither present the item has no text at all.
  const Case cases[] = {
      {"hello", "[Encrypted]", QStringLiteral("hello")},
      {std::nullopt, "[Encrypted]", QStringLiteral("[Encrypted]")},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    entry.decryptedContent = c.decrypted;
    // The second argument is this device's id, compared with entry.deviceId; the third is the
    // cached text.
    const EntryItem item = entryItemFrom(entry, "unknown", c.cached);
    EXPECT_EQ(item.text, c.shown);
    // Without a device identity the container passes "unknown": entries written so are own.
    EXPECT_TRUE(item.isOwn);
    EXPECT_EQ(item.syncState, 3);
  }
  // A different device id, "d-2", makes the same entry not own.
  EXPECT_FALSE(entryItemFrom(entry, "d-2", std::nullopt).isOwn);
}

TEST(DisplayFormats, DatesUseTheUsEnglishPatternsInTheLocalTimeZone) {
  // TZ is saved so the process-wide time zone can be restored, or unset again if it was unset;
  // tzset makes the C library reread it.
  const char* previous = std::getenv("TZ");
  const std::string saved = previous ? previous : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  // 03:30 UTC on January 5th is still January 4th in New York.
  const QDateTime time = QDateTime::fromString(QStringLiteral("2026-01-05T03:30:00Z"), Qt::ISODate);
  EXPECT_EQ(roomDateText(time), QStringLiteral("JAN 4, 2026"));
  // Time comes first in 24-hour form, then day/month/year, so 22:30 on 4 January reads "22:30 -
  // 04/01/2026".
  EXPECT_EQ(entryTimeText(time), QStringLiteral("22:30 - 04/01/2026"));
  if (previous) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace qm::ui
