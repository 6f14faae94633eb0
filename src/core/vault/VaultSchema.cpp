#include "vault/VaultSchema.h"

#include <string>
#include <utility>
#include <vector>

#include "vault/sqlite/SqliteError.h"
#include "vault/sqlite/SqliteTransaction.h"

namespace qm::vault {
namespace {

using sqlite::Connection;

// Includes every column the upgrade steps add to rooms.
constexpr const char* kCreateRooms =
    "CREATE TABLE rooms ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "created_at TEXT NOT NULL, "
    "room_key_ref TEXT NOT NULL, "
    "peer_id TEXT, "
    "last_sync_cursor TEXT DEFAULT '0', "
    "last_synced_at TEXT, "
    "status TEXT DEFAULT 'Offline', "
    "sender_color INTEGER, "
    "receiver_color INTEGER, "
    "relay_secret TEXT, "
    "participant_id TEXT, "
    "safety_number TEXT, "
    "next_local_seq INTEGER DEFAULT 1, "
    "last_remote_seq INTEGER DEFAULT 0, "
    "last_kick_at TEXT, "
    "is_published INTEGER DEFAULT 0, "
    "last_opened_at TEXT, "
    "is_demo INTEGER DEFAULT 0, "
    "sort_order INTEGER DEFAULT 0)";

// Shared by the creation step and the upgrade that introduced the table.
constexpr const char* kRoomKeysColumns =
    "room_keys ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "room_id TEXT NOT NULL, "
    "key_ref TEXT NOT NULL UNIQUE, "
    "created_at TEXT NOT NULL, "
    "retired_at TEXT, "
    "is_active INTEGER DEFAULT 1, "
    "FOREIGN KEY (room_id) REFERENCES rooms (id) ON DELETE CASCADE)";

constexpr const char* kCreateEntries =
    "CREATE TABLE entries ("
    "id TEXT PRIMARY KEY, "
    "room_id TEXT NOT NULL, "
    "ciphertext TEXT NOT NULL, "
    "nonce TEXT NOT NULL, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, "
    "device_id TEXT NOT NULL, "
    "is_synced INTEGER NOT NULL DEFAULT 0, "
    "is_deleted INTEGER NOT NULL DEFAULT 0, "
    "sync_state INTEGER NOT NULL DEFAULT 0, "
    "ack_state INTEGER NOT NULL DEFAULT 0, "
    "receipt_sent INTEGER NOT NULL DEFAULT 0, "
    "server_seq INTEGER, "
    "sequence_number INTEGER, "
    "room_key_ref TEXT, "
    "decrypted_content TEXT, "
    "FOREIGN KEY (room_id) REFERENCES rooms (id) ON DELETE CASCADE)";

constexpr const char* kCreateRoomDeviceSeqIndex =
    "CREATE INDEX IF NOT EXISTS idx_entries_room_device_seq ON entries (room_id, device_id, sequence_number)";
// The current timeline index, without sequence_number. The version 19 upgrade also uses it to
// replace the v3 index.
constexpr const char* kCreateTimelineIndex =
    "CREATE INDEX IF NOT EXISTS idx_entries_timeline_v4 ON entries "
    "(room_id COLLATE NOCASE, created_at DESC, device_id DESC, id DESC)";
constexpr const char* kCreateProcessedSignals =
    "CREATE TABLE IF NOT EXISTS processed_signals (id TEXT PRIMARY KEY, created_at TEXT NOT NULL)";
constexpr const char* kCreateProcessedSignalsIndex =
    "CREATE INDEX IF NOT EXISTS idx_processed_signals_time ON processed_signals (created_at)";

// A column addition that tolerates every failure: older builds added some of these columns
// outside a numbered version, so the column may already exist.
void addColumnTolerantly(Connection& connection, const char* table, const char* column, const char* type) {
  // Every SqliteError is ignored here, whatever its cause, so this helper never aborts the
  // migration.
  try {
    connection.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + type);
  } catch (const sqlite::SqliteError&) {
  }
}

// Gives every room one active room_keys row for its current key and records that key on all of
// the room's entries (before this version entries did not name their key).
void introduceRoomKeys(Connection& connection) {
  // IF NOT EXISTS lets this step run even when room_keys is already present in the file.
  connection.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kRoomKeysColumns);
  addColumnTolerantly(connection, "entries", "room_key_ref", "TEXT");

  struct RoomKey {
    std::string id;
    std::optional<std::string> keyRef;
    std::optional<std::string> createdAt;
  };
  // The select is finalised when this block ends, so no read of rooms is in progress while rows
  // are inserted and updated below.
  std::vector<RoomKey> rooms;
  {
    auto select = connection.prepare("SELECT id, room_key_ref, created_at FROM rooms");
    while (select.step()) {
      // Returns nullopt for SQL NULL, so a missing key_ref or created_at is bound later as NULL
      // rather than as empty text.
      auto text = [&](int column) -> std::optional<std::string> {
        if (select.columnType(column) == sqlite::ColumnType::Null) return std::nullopt;
        return std::string(select.text(column));
      };
      rooms.push_back({std::string(select.text(0)), text(1), text(2)});
    }
  }
  auto insert = connection.prepare(
      "INSERT OR IGNORE INTO room_keys (room_id, key_ref, created_at, is_active) VALUES (?, ?, ?, 1)");
  auto update = connection.prepare("UPDATE entries SET room_key_ref = ? WHERE room_id = ?");
  for (const RoomKey& room : rooms) {
    insert.bindAll(room.id, room.keyRef, room.createdAt).run();
    // The reset clears the bindings, so each room starts from fresh parameters.
    insert.reset();
    // Overwrites room_key_ref on every entry of the room with the room's current ref, which is
    // NULL when the room has none.
    update.bindAll(room.keyRef, room.id).run();
    update.reset();
  }
  connection.exec("DROP TABLE IF EXISTS skipped_keys");
}

}  // namespace

// The three main tables use plain CREATE TABLE and fail if they already exist. migrateSchema calls
// this only when user_version is 0.
void createSchema(Connection& connection) {
  connection.exec(kCreateRooms);
  connection.exec(std::string("CREATE TABLE ") + kRoomKeysColumns);
  connection.exec(kCreateEntries);
  connection.exec(kCreateRoomDeviceSeqIndex);
  connection.exec(kCreateTimelineIndex);
  connection.exec(kCreateProcessedSignals);
  connection.exec(kCreateProcessedSignalsIndex);
}

// Each "v < N" block is the change made by version N, and the blocks run top to bottom. For
// example, v = 17 runs the room key step (18), the index swap (19), is_demo (20), the entry
// backfill (21) and sort_order (22).
void upgradeSchema(Connection& connection, int v) {
  if (v < 2) {
    // A failing exec throws here, unlike the tolerant additions, and the caller's transaction
    // rolls back.
    connection.exec("ALTER TABLE rooms ADD COLUMN sender_color INTEGER");
    connection.exec("ALTER TABLE rooms ADD COLUMN receiver_color INTEGER");
  }
  if (v < 3) connection.exec("ALTER TABLE entries ADD COLUMN server_seq INTEGER");
  if (v < 4) connection.exec("ALTER TABLE rooms ADD COLUMN relay_secret TEXT");
  if (v < 5) connection.exec("ALTER TABLE rooms ADD COLUMN safety_number TEXT");
  if (v < 6) {
    connection.exec("ALTER TABLE rooms ADD COLUMN next_local_seq INTEGER DEFAULT 1");
    connection.exec("ALTER TABLE rooms ADD COLUMN last_remote_seq INTEGER DEFAULT 0");
  }
  if (v < 7) connection.exec("ALTER TABLE entries ADD COLUMN sequence_number INTEGER");
  if (v < 8) connection.exec("ALTER TABLE rooms ADD COLUMN last_kick_at TEXT");
  // Versions 9 and 10 changed nothing in the stored format.
  if (v < 11) addColumnTolerantly(connection, "rooms", "participant_id", "TEXT");
  if (v < 12) connection.exec(kCreateRoomDeviceSeqIndex);
  if (v < 13) {
    connection.exec("DROP INDEX IF EXISTS idx_entries_room_created");
    connection.exec("DROP INDEX IF EXISTS idx_entries_room_created_v2");
    connection.exec(
        "CREATE INDEX IF NOT EXISTS idx_entries_timeline_v3 ON entries "
        "(room_id COLLATE NOCASE, created_at DESC, sequence_number DESC, device_id DESC, id DESC)");
  }
  if (v < 14) addColumnTolerantly(connection, "rooms", "is_published", "INTEGER DEFAULT 0");
  if (v < 15) addColumnTolerantly(connection, "entries", "receipt_sent", "INTEGER NOT NULL DEFAULT 0");
  if (v < 16) {
    connection.exec(kCreateProcessedSignals);
    connection.exec(kCreateProcessedSignalsIndex);
  }
  if (v < 17) addColumnTolerantly(connection, "rooms", "last_opened_at", "TEXT");
  if (v < 18) introduceRoomKeys(connection);
  if (v < 19) {
    connection.exec("DROP INDEX IF EXISTS idx_entries_timeline_v3");
    connection.exec(kCreateTimelineIndex);
  }
  if (v < 20) addColumnTolerantly(connection, "rooms", "is_demo", "INTEGER DEFAULT 0");
  if (v < 21) {
    // The correlated subquery takes the room's current ref. Only entries with a NULL or empty ref
    // change, and an entry whose room has no ref stays NULL.
    connection.exec(
        "UPDATE entries SET room_key_ref = (SELECT room_key_ref FROM rooms WHERE rooms.id = entries.room_id) "
        "WHERE room_key_ref IS NULL OR room_key_ref = ''");
  }
  if (v < 22) addColumnTolerantly(connection, "rooms", "sort_order", "INTEGER DEFAULT 0");
}

int migrateSchema(Connection& connection) {
  // A new file reports 0. queryInteger also returns 0 when there is no row.
  const int found = static_cast<int>(connection.queryInteger("PRAGMA user_version"));
  // An equal or newer version returns at once, without opening a transaction.
  if (found >= kSchemaVersion) return found;
  // BEGIN IMMEDIATE takes the write lock first. If any step throws, the Transaction destructor
  // rolls back and user_version keeps its old value.
  sqlite::Transaction transaction(connection);
  if (found == 0) {
    createSchema(connection);
  } else {
    upgradeSchema(connection, found);
  }
  // Written inside the same transaction, so the new version commits only together with the steps.
  connection.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  transaction.commit();
  // Returns the version found, not the new one: 0 means the schema was just created.
  return found;
}

}  // namespace qm::vault
