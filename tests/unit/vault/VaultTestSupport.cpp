/*
 * Implements the vault test fixture and its helpers. The fixture builds one DatabaseService lazily
 * from the shared folder, fake store, timings and manual clock, and tears it down through the
 * loop. The schema helpers read a vault's real tables, columns and indexes through their own keyed
 * connection, so tests can compare them with the expected layout. The factories build rooms and
 * entries with fixed placeholder ciphertext and nonce.
 */
#include "VaultTestSupport.h"

#include <gtest/gtest.h>

#include "util/UtcTime.h"

namespace qm::test {

VaultTest::VaultTest() : clock_(fromUnixMillis(kTestStartMillis)) {
  // Short enough that a hanging store does not slow the suite, long enough for a busy machine.
  timings_.secureStoreSecretLimit = std::chrono::milliseconds(300);
}

// Resetting here, before members are destroyed, keeps the service's teardown on the loop thread
// instead of the test thread.
VaultTest::~VaultTest() { restart(); }

DatabaseService& VaultTest::db() {
  // The service takes timings_ and clock_ at creation, so tests that change timings_ must do so
  // before the first db() call or after restart().
  if (!db_) db_ = std::make_unique<DatabaseService>(vaultFile(), store_, timings_, clock_);
  return *db_;
}

void VaultTest::restart() {
  // Destroyed on the loop, where the service lives.
  if (db_) call([this] { db_.reset(); });
}

std::string VaultTest::storedKey() const {
  const auto it = store_->values.find("vault_database_key");
  if (it == store_->values.end()) {
    // Records a non-fatal failure and returns an empty string, so the calling test keeps running.
    ADD_FAILURE() << "no vault key stored";
    return {};
  }
  return it->second;
}

std::unique_ptr<sqlite::Connection> VaultTest::rawConnection() const {
  // A second connection to the file, separate from the service's; it is keyed before any statement
  // is prepared.
  auto connection = sqlite::Connection::open(vaultFile());
  connection->key(storedKey());
  return connection;
}

const std::map<std::string, std::vector<std::string>>& currentTables() {
  static const std::map<std::string, std::vector<std::string>> kTables = {
      {"rooms",
       {"id", "name", "created_at", "room_key_ref", "peer_id", "last_sync_cursor", "last_synced_at", "status",
        "sender_color", "receiver_color", "relay_secret", "participant_id", "safety_number", "next_local_seq",
        "last_remote_seq", "last_kick_at", "is_published", "last_opened_at", "is_demo", "sort_order"}},
      {"entries",
       {"id", "room_id", "ciphertext", "nonce", "created_at", "updated_at", "device_id", "is_synced", "is_deleted",
        "sync_state", "ack_state", "receipt_sent", "server_seq", "sequence_number", "room_key_ref",
        "decrypted_content"}},
      {"room_keys", {"id", "room_id", "key_ref", "created_at", "retired_at", "is_active"}},
      {"processed_signals", {"id", "created_at"}},
  };
  return kTables;
}

const std::set<std::string>& currentIndexes() {
  static const std::set<std::string> kIndexes = {"idx_entries_room_device_seq", "idx_entries_timeline_v4",
                                                 "idx_processed_signals_time"};
  return kIndexes;
}

std::map<std::string, std::vector<std::string>> tableColumns(sqlite::Connection& connection) {
  std::vector<std::string> tables;
  {
    auto select = connection.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (select.step()) tables.emplace_back(select.text(0));
  }
  std::map<std::string, std::vector<std::string>> columns;
  for (const auto& table : tables) {
    // The table name is bound as a parameter, and ordering by cid gives declaration order, the
    // order currentTables() lists.
    auto info = connection.prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    info.bindAll(table);
    auto& list = columns[table];
    while (info.step()) list.emplace_back(info.text(0));
  }
  return columns;
}

std::set<std::string> indexNames(sqlite::Connection& connection) {
  std::set<std::string> names;
  // Indexes SQLite creates itself have no sql text, so only indexes created by statements are
  // returned.
  auto select = connection.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
  while (select.step()) names.emplace(select.text(0));
  return names;
}

Room makeRoom(const std::string& id, const std::string& createdAt) {
  Room room;
  room.id = id;
  // For id "r1" this gives name "Room r1" and key reference "master_secret_r1".
  room.name = "Room " + id;
  room.createdAt = *parseUtcTime(createdAt);
  room.roomKeyRef = "master_secret_" + id;
  return room;
}

Entry makeEntry(const std::string& id, const std::string& roomId, const std::string& createdAt,
                const std::string& deviceId) {
  Entry entry;
  entry.id = id;
  entry.roomId = roomId;
  entry.ciphertext = "c2VhbGVk";
  entry.nonce = "bm9uY2U=";
  entry.createdAt = *parseUtcTime(createdAt);
  // A new entry gets updatedAt equal to createdAt; every field not set here keeps its default.
  entry.updatedAt = entry.createdAt;
  entry.deviceId = deviceId;
  return entry;
}

}  // namespace qm::test
