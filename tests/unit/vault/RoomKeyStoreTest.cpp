/*
 * Checks room key records: adding, retiring, replacing with saveRoomKeyRow, listing per room, and
 * pruning. SetUp saves two rooms before each test. Key creation and retirement times come from the
 * fixture clock, which the tests advance to tell those times apart. pruneRetiredKeys is checked
 * against entries that name a key, entries that don't, and active keys.
 */
#include "vault/RoomKeyStore.h"

#include <gtest/gtest.h>

#include "VaultTestSupport.h"

namespace qm {
namespace {

using test::makeEntry;
using test::makeRoom;

class RoomKeyStoreTest : public test::VaultTest {
 protected:
  void SetUp() override {
    run(db().saveRoom(makeRoom("room-a")));
    run(db().saveRoom(makeRoom("room-b")));
  }
  // Lists key references in the order getRoomKeys returns them, oldest first.
  std::vector<std::string> keyRefs(const std::string& room) {
    std::vector<std::string> refs;
    for (const RoomKeyRow& row : run(db().getRoomKeys(room))) refs.push_back(row.keyRef);
    return refs;
  }
};

TEST_F(RoomKeyStoreTest, KeysAreAddedOnceRetiredWithATimeAndListedOldestFirst) {
  run(db().addRoomKey("room-a", "master_secret_1"));
  // Advancing between steps puts the retirement two seconds after the first key's creation, as the
  // two times compared below show.
  clock_.advance(std::chrono::seconds(1));
  run(db().addRoomKey("room-a", "master_secret_2"));
  // The duplicate add keeps the first row and its creation time, so the list still has two rows.
  run(db().addRoomKey("room-a", "master_secret_1"));  // already recorded: ignored
  clock_.advance(std::chrono::seconds(1));
  run(db().retireRoomKey("room-a", "master_secret_1"));
  run(db().retireRoomKey("room-b", "master_secret_2"));  // names another room's key: no change

  const auto rows = run(db().getRoomKeys("room-a"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].keyRef, "master_secret_1");
  EXPECT_EQ(rows[0].createdAt, "2026-01-31T09:05:07.004Z");
  EXPECT_EQ(rows[0].isActive, 0);
  EXPECT_EQ(rows[0].retiredAt, "2026-01-31T09:05:09.004Z");
  EXPECT_EQ(rows[1].keyRef, "master_secret_2");
  EXPECT_EQ(rows[1].isActive, 1);
  EXPECT_EQ(rows[1].retiredAt, std::nullopt);
  // The id differs only in case and matches no keys.
  EXPECT_TRUE(run(db().getRoomKeys("ROOM-A")).empty()) << "room keys match the room id exactly";
}

TEST_F(RoomKeyStoreTest, SavedRowsReplaceARowWithTheSameReference) {
  run(db().addRoomKey("room-a", "master_secret_1"));
  RoomKeyRow imported{std::nullopt, "room-a", "master_secret_1", "2025-12-01T00:00:00.000Z", "2025-12-02T00:00:00.000Z", 0};
  RoomKeyRow active{std::nullopt, "room-a", "master_secret_2", "2025-12-02T00:00:00.000Z", std::nullopt, 1};
  // The imported row shares a reference with the key added above and replaces it, so the room
  // still has two rows, both as given.
  run(db().saveRoomKeyRow(imported));
  run(db().saveRoomKeyRow(active));

  auto rows = run(db().getRoomKeys("room-a"));
  ASSERT_EQ(rows.size(), 2u);
  // Stored rows get an id from the store. It is checked and then cleared so the rows can be
  // compared with ones built without an id.
  for (auto& row : rows) {
    EXPECT_TRUE(row.id);
    row.id.reset();
  }
  EXPECT_EQ(rows, (std::vector<RoomKeyRow>{imported, active}));
}

TEST_F(RoomKeyStoreTest, PruningRemovesOnlyRetiredKeysThatNoEntryNames) {
  for (const char* ref : {"master_secret_active", "master_secret_named", "master_secret_unnamed"}) {
    run(db().addRoomKey("room-a", ref));
  }
  run(db().retireRoomKey("room-a", "master_secret_named"));
  run(db().retireRoomKey("room-a", "master_secret_unnamed"));
  Entry named = makeEntry("e1", "room-a", "2026-01-01T00:00:01Z");
  named.roomKeyRef = "master_secret_named";
  run(db().insertEntry(named));
  // An entry without a reference of its own must not shield every key (NOT IN with NULL).
  run(db().insertEntry(makeEntry("e2", "room-b", "2026-01-01T00:00:02Z")));
  restart();
  // Raw SQL puts a real NULL into the entry's reference column, which is the case the NOT IN
  // comment above is about.
  rawConnection()->exec("UPDATE entries SET room_key_ref = NULL WHERE id = 'e2'");

  // The active key is kept although no entry names it, so only retired keys are candidates for
  // pruning.
  EXPECT_EQ(run(db().pruneRetiredKeys()), std::vector<std::string>{"master_secret_unnamed"});
  EXPECT_EQ(keyRefs("room-a"), (std::vector<std::string>{"master_secret_active", "master_secret_named"}));
  // A second prune finds nothing left to remove.
  EXPECT_TRUE(run(db().pruneRetiredKeys()).empty());
}

}  // namespace
}  // namespace qm
