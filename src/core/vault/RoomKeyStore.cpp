/*
 * Reads and writes the room_keys table through cached statements on the shared connection. Adding,
 * saving and retiring are single statements. Pruning selects the retired references no entry still
 * names and deletes them in chunks, all in one transaction, then returns those references.
 */
#include "vault/RoomKeyStore.h"

#include "vault/InList.h"
#include "vault/RecordRows.h"
#include "vault/sqlite/SqliteTransaction.h"

namespace qm::vault {

std::vector<RoomKeyRow> RoomKeyStore::getRoomKeys(std::string_view roomId) {
  // SELECT * lets readRoomKeyRows find the columns by name.
  auto select = connection_.cached("SELECT * FROM room_keys WHERE room_id = ? ORDER BY created_at ASC");
  select->bindAll(roomId);
  return readRoomKeyRows(*select);
}

void RoomKeyStore::addRoomKey(std::string_view roomId, std::string_view keyRef, UtcTime now) {
  // OR IGNORE leaves a conflicting row untouched, so re-adding a retired reference does not make
  // it active again.
  connection_.cached("INSERT OR IGNORE INTO room_keys (room_id, key_ref, created_at, is_active) VALUES (?, ?, ?, 1)")
      ->bindAll(roomId, keyRef, formatRoomTime(now))
      .run();
}

void RoomKeyStore::saveRoomKeyRow(const RoomKeyRow& row) {
  connection_
      .cached("INSERT OR REPLACE INTO room_keys (id, room_id, key_ref, created_at, retired_at, is_active) "
              "VALUES (?, ?, ?, ?, ?, ?)")
      ->bindAll(row.id, row.roomId, row.keyRef, row.createdAt, row.retiredAt, row.isActive)
      .run();
}

// A reference the room does not have matches no row and changes nothing.
void RoomKeyStore::retireRoomKey(std::string_view roomId, std::string_view keyRef, UtcTime now) {
  connection_.cached("UPDATE room_keys SET is_active = 0, retired_at = ? WHERE room_id = ? AND key_ref = ?")
      ->bindAll(formatRoomTime(now), roomId, keyRef)
      .run();
}

std::vector<std::string> RoomKeyStore::pruneRetiredKeys() {
  sqlite::Transaction transaction(connection_);
  std::vector<std::string> unused;
  {
    // The IS NOT NULL filter matters: a single NULL in a NOT IN list makes the test NULL for every
    // reference, which would prune nothing.
    auto select = connection_.cached(
        "SELECT key_ref FROM room_keys WHERE is_active = 0 AND key_ref NOT IN "
        "(SELECT DISTINCT room_key_ref FROM entries WHERE room_key_ref IS NOT NULL)");
    while (select->step()) unused.emplace_back(select->text(0));
  }
  // Prepared rather than cached because the placeholder count varies; 1200 references run as 500,
  // 500 and 200.
  forEachChunk(unused, [&](std::span<const std::string> chunk) {
    auto remove = connection_.prepare("DELETE FROM room_keys WHERE key_ref IN (" + placeholders(chunk.size()) + ")");
    bindIds(remove, chunk);
    remove.run();
  });
  transaction.commit();
  return unused;
}

}  // namespace qm::vault
