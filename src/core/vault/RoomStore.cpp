/*
 * Reads and writes rooms rows through the connection's cached statements, reading whole rows with
 * readRooms. saveRoom works as an upsert: an insert that ignores an existing row, followed by an
 * update of every column, both in one transaction. Sort order and the local sequence counter are
 * changed inside transactions so their several steps land together.
 */
#include "vault/RoomStore.h"

#include "vault/RecordRows.h"
#include "vault/sqlite/SqliteTransaction.h"

namespace qm::vault {
namespace {

// Produces the column list followed by 19 "?" placeholders. OR IGNORE leaves an existing row for
// the update that follows.
std::string insertRoomSql() {
  std::string sql = "INSERT OR IGNORE INTO rooms (" + std::string(kRoomColumns) + ") VALUES (";
  for (int i = 0; i < kRoomColumnCount; ++i) sql += i == 0 ? "?" : ", ?";
  return sql + ")";
}

// "UPDATE rooms SET id = ?, name = ?, ... WHERE id = ?": every column of the record.
std::string updateRoomSql() {
  // Splits kRoomColumns at ", ". The last name has no comma after it, so find returns npos, substr
  // takes the rest of the text, and columns becomes empty, which ends the loop. Parameters 1 to 19
  // are the columns and 20 is the id in WHERE.
  std::string sql = "UPDATE rooms SET ";
  std::string_view columns = kRoomColumns;
  bool first = true;
  while (!columns.empty()) {
    const auto comma = columns.find(", ");
    sql += (first ? "" : ", ") + std::string(columns.substr(0, comma)) + " = ?";
    first = false;
    columns = comma == std::string_view::npos ? std::string_view() : columns.substr(comma + 2);
  }
  return sql + " WHERE id = ?";
}

}  // namespace

std::vector<Room> RoomStore::getRooms() {
  auto select = connection_.cached("SELECT * FROM rooms ORDER BY sort_order ASC, created_at DESC");
  return readRooms(*select);
}

std::optional<Room> RoomStore::getRoom(std::string_view id) {
  // LIMIT 1 because ignoring case may match several identifiers that differ only in case.
  auto select = connection_.cached("SELECT * FROM rooms WHERE id = ? COLLATE NOCASE LIMIT 1");
  select->bindAll(id);
  auto rooms = readRooms(*select);
  if (rooms.empty()) return std::nullopt;
  return std::move(rooms.front());
}

std::optional<std::string> RoomStore::roomKeyRef(std::string_view id) {
  auto select = connection_.cached("SELECT room_key_ref FROM rooms WHERE id = ? COLLATE NOCASE LIMIT 1");
  select->bindAll(id);
  // A missing room and a NULL room_key_ref both read as none.
  if (!select->step() || select->columnType(0) == sqlite::ColumnType::Null) return std::nullopt;
  return std::string(select->text(0));
}

void RoomStore::saveRoom(const Room& room) {
  // Built once per process and then reused as cache keys.
  static const std::string kInsert = insertRoomSql();
  static const std::string kUpdate = updateRoomSql();
  sqlite::Transaction transaction(connection_);
  {
    auto insert = connection_.cached(kInsert);
    bindRoom(*insert, room);
    insert->run();
  }
  {
    auto update = connection_.cached(kUpdate);
    bindRoom(*update, room);
    // Parameter 20, after the 19 bound by bindRoom.
    update->bind(kRoomColumnCount + 1, room.id);
    update->run();
  }
  transaction.commit();
}

void RoomStore::markRoomSynced(std::string_view id) {
  connection_.cached("UPDATE rooms SET status = 'Synced' WHERE id = ?")->bindAll(id).run();
}

void RoomStore::markRoomPublished(std::string_view id) {
  connection_.cached("UPDATE rooms SET is_published = 1 WHERE id = ?")->bindAll(id).run();
}

void RoomStore::setPeerId(std::string_view id, const std::optional<std::string>& peerId) {
  connection_.cached("UPDATE rooms SET peer_id = ? WHERE id = ?")->bindAll(peerId, id).run();
}

void RoomStore::setSyncCursor(std::string_view id, std::string_view cursor, UtcTime now) {
  connection_.cached("UPDATE rooms SET last_sync_cursor = ?, last_synced_at = ? WHERE id = ?")
      ->bindAll(cursor, formatRoomTime(now), id)
      .run();
}

void RoomStore::clearLastKick(std::string_view id) {
  connection_.cached("UPDATE rooms SET last_kick_at = NULL WHERE id = ?")->bindAll(id).run();
}

void RoomStore::setRoomColors(std::string_view id, std::optional<std::int64_t> sender,
                              std::optional<std::int64_t> receiver) {
  // None means "leave unchanged", so a colour cannot be cleared to NULL through this method.
  if (sender && receiver) {
    connection_.cached("UPDATE rooms SET sender_color = ?, receiver_color = ? WHERE id = ?")
        ->bindAll(*sender, *receiver, id)
        .run();
  } else if (sender) {
    connection_.cached("UPDATE rooms SET sender_color = ? WHERE id = ?")->bindAll(*sender, id).run();
  } else if (receiver) {
    connection_.cached("UPDATE rooms SET receiver_color = ? WHERE id = ?")->bindAll(*receiver, id).run();
  }
}

void RoomStore::setLastOpened(std::string_view id, UtcTime time) {
  connection_.cached("UPDATE rooms SET last_opened_at = ? WHERE id = ?")->bindAll(formatRoomTime(time), id).run();
}

void RoomStore::setSortOrder(const std::vector<std::string>& ids) {
  sqlite::Transaction transaction(connection_);
  // Positions start at 0: {"b", "a"} gives b 0 and a 1. Rooms not in the list keep their
  // sort_order.
  for (std::size_t position = 0; position < ids.size(); ++position) {
    auto update = connection_.cached("UPDATE rooms SET sort_order = ? WHERE id = ?");
    update->bindAll(static_cast<std::int64_t>(position), ids[position]).run();
  }
  transaction.commit();
}

std::int64_t RoomStore::takeNextLocalSeq(std::string_view id) {
  sqlite::Transaction transaction(connection_);
  std::optional<std::int64_t> stored;
  bool found = false;
  {
    auto select = connection_.cached("SELECT next_local_seq FROM rooms WHERE id = ?");
    select->bindAll(id);
    found = select->step();
    // Only an integer counts; a real such as 3.0 falls back to 1 here, unlike RowSource.
    if (found && select->columnType(0) == sqlite::ColumnType::Integer) stored = select->integer(0);
  }
  if (!found) return 1;  // the transaction rolls back having changed nothing
  // A NULL or mistyped counter reads as the column default.
  const std::int64_t value = stored.value_or(1);
  connection_.cached("UPDATE rooms SET next_local_seq = ? WHERE id = ?")->bindAll(value + 1, id).run();
  transaction.commit();
  return value;
}

void RoomStore::deleteRoom(std::string_view id) {
  sqlite::Transaction transaction(connection_);
  connection_.cached("DELETE FROM rooms WHERE id = ?")->bindAll(id).run();
  transaction.commit();
}

}  // namespace qm::vault
