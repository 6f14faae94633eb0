/*
 * Checks schema upgrades of vault files written at older versions by the HistoricalVault fixture.
 * writeFixture puts the database key into the test store and writes the fixture with that same
 * key. The service then opens and upgrades the file on first use. Tests compare the upgraded
 * tables and indexes with the current layout and check the key rows derived from rooms. They also
 * cover an upgrade step that fails and steps that meet columns already present.
 */
#include "vault/VaultSchema.h"

#include <gtest/gtest.h>

#include "VaultTestSupport.h"
#include "fixtures/vault/HistoricalVault.h"
#include "util/Base64.h"

namespace qm {
namespace {

using test::VaultTest;

// Turns column lists into sets so that column order does not affect comparisons.
std::map<std::string, std::set<std::string>> asSets(const std::map<std::string, std::vector<std::string>>& tables) {
  std::map<std::string, std::set<std::string>> sets;
  for (const auto& [table, columns] : tables) sets[table] = {columns.begin(), columns.end()};
  return sets;
}

class VaultSchemaTest : public VaultTest {
 protected:
  // Writes the fixture with a key the service will find in the store.
  void writeFixture(const test::HistoricalVault& fixture) {
    // The same encoded string goes into the store under the name the service reads and into
    // fixture.write, so the service can open the file.
    const std::string key = base64Encode(Bytes(32, 3), Base64Alphabet::UrlSafe);
    store_->values["vault_database_key"] = key;
    fixture.write(vaultFile(), key);
  }

  // Two rooms and three entries. Only e1 carries plaintext, which lets the test check that stored
  // plaintext survives the upgrade.
  static test::HistoricalVault twoRooms(int version) {
    test::HistoricalVault fixture;
    fixture.version = version;
    fixture.rooms = {{"room-a", "A", "2026-01-01T10:00:00.000Z", "master_secret_a"},
                     {"room-b", "B", "2026-01-02T10:00:00.000Z", "master_secret_b"}};
    fixture.entries = {
        {"e1", "room-a", "2026-01-01T10:00:01.000000Z", "dev-1", "c1", "n1", "hello"},
        {"e2", "room-a", "2026-01-01T10:00:02.000000Z", "dev-2", "c2", "n2", std::nullopt},
        {"e3", "room-b", "2026-01-02T10:00:01.000000Z", "dev-1", "c3", "n3", std::nullopt},
    };
    return fixture;
  }
};

TEST_F(VaultSchemaTest, OldVaultsUpgradeToTheCurrentLayoutAndGainRoomKeys) {
  // Both the oldest fixture version and a later one must reach version 22.
  for (const int version : {1, 17}) {
    SCOPED_TRACE(version);
    restart();
    // Each round removes the previous vault directory so the fixture is written to a fresh file.
    std::filesystem::remove_all(vaultFile().parent_path());
    writeFixture(twoRooms(version));

    EXPECT_EQ(run(db().schemaVersion()), 22);
    const auto rooms = run(db().getRooms());
    ASSERT_EQ(rooms.size(), 2u);
    // Upgraded rooms get the cursor "0" and the next local sequence 1 as defaults.
    EXPECT_EQ(rooms[0].lastSyncCursor, "0");
    EXPECT_EQ(rooms[0].nextLocalSeq, 1);
    const auto entries = run(db().getLatestEntries("room-a"));
    ASSERT_EQ(entries.size(), 2u);
    // Entries come back newest first, so index 1 is e1, the one with plaintext.
    EXPECT_EQ(entries[1].decryptedContent, "hello");
    restart();

    auto raw = rawConnection();
    // Column order may differ from a new vault; the sets may not.
    EXPECT_EQ(asSets(test::tableColumns(*raw)), asSets(test::currentTables()));
    EXPECT_EQ(test::indexNames(*raw), test::currentIndexes());

    // One active key row per room, named after the room's reference and dated with the room.
    auto keys = raw->prepare("SELECT room_id, key_ref, created_at, is_active, retired_at FROM room_keys ORDER BY room_id");
    std::vector<std::string> rows;
    while (keys.step()) {
      rows.push_back(std::string(keys.text(0)) + " " + std::string(keys.text(1)) + " " + std::string(keys.text(2)) +
                     " " + std::to_string(keys.integer(3)) + " " + (keys.columnType(4) == sqlite::ColumnType::Null ? "null" : "set"));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"room-a master_secret_a 2026-01-01T10:00:00.000Z 1 null",
                                              "room-b master_secret_b 2026-01-02T10:00:00.000Z 1 null"}));
    // Every entry names the key of its room.
    EXPECT_EQ(raw->queryInteger("SELECT count(*) FROM entries e JOIN rooms r ON r.id = e.room_id "
                                "WHERE e.room_key_ref = r.room_key_ref"),
              3);
  }
}

TEST_F(VaultSchemaTest, AFailedUpgradeKeepsTheOldVersionAndRunsAgainOnTheNextOpen) {
  writeFixture(twoRooms(1));
  {
    // A column that a plain step is about to add makes that step fail.
    auto raw = rawConnection();
    // Adding server_seq ahead of time makes the upgrade step that adds it fail with a duplicate
    // column.
    raw->exec("ALTER TABLE entries ADD COLUMN server_seq INTEGER");
  }
  // A second attempt shows that the failed upgrade is not skipped: it runs again and fails the
  // same way.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      run(db().database());
      ADD_FAILURE() << "the upgrade should have failed";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "duplicate column name: server_seq");
    }
    restart();
    auto raw = rawConnection();
    // Because the failing step rolled back, user_version stays at 1.
    EXPECT_EQ(raw->queryInteger("PRAGMA user_version"), 1);
    // The steps before the failing one were rolled back with it.
    EXPECT_EQ(raw->queryInteger("SELECT count(*) FROM pragma_table_info('rooms') WHERE name = 'sender_color'"), 0);
  }
  // No copy named as corrupt is made, so this failure does not count as a corrupt vault.
  EXPECT_FALSE(std::filesystem::exists(vaultFile().string() + ".corrupt_" + std::to_string(test::kTestStartMillis)));

  // With the extra column gone, the next open runs the whole upgrade to 22.
  rawConnection()->exec("ALTER TABLE entries DROP COLUMN server_seq");
  EXPECT_EQ(run(db().schemaVersion()), 22);
}

// The three pre-added columns are ones the upgrade steps add tolerantly, so the upgrade skips them
// and still completes.
TEST_F(VaultSchemaTest, TolerantStepsAcceptColumnsThatAlreadyExist) {
  writeFixture(twoRooms(1));
  {
    auto raw = rawConnection();
    raw->exec("ALTER TABLE rooms ADD COLUMN participant_id TEXT");
    raw->exec("ALTER TABLE rooms ADD COLUMN is_demo INTEGER DEFAULT 0");
    raw->exec("ALTER TABLE entries ADD COLUMN room_key_ref TEXT");
  }
  EXPECT_EQ(run(db().schemaVersion()), 22);
  EXPECT_EQ(run(db().getRooms()).size(), 2u);
}

}  // namespace
}  // namespace qm
