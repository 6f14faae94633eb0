/*
 * Converts Room, Entry and room_keys records to statement parameters and back. Binding is
 * positional: each field goes to the next parameter in the order of the header's column lists,
 * with flags as 1 or 0 and times as formatted text. Reading wraps the statement in a RowSource,
 * which maps each field name to a result column once before the first step. Each row is then
 * handed to readEntry or readRoom, or read field by field for key rows. A field with no matching
 * column reads as none, so the record defaults apply.
 */
#include "vault/RecordRows.h"

#include <array>

#include "vault/RecordFields.h"

namespace qm::vault {
namespace {

using sqlite::ColumnType;
using sqlite::Statement;

// SQLite has no boolean type, so flags are stored as the integers 1 and 0.
std::int64_t flag(bool value) { return value ? 1 : 0; }

// Leaves an unset time unset, so only times that exist are formatted.
std::optional<std::string> roomTime(const std::optional<UtcTime>& time) {
  if (!time) return std::nullopt;
  return formatRoomTime(*time);
}

// Reads the current row of a statement by field, with the column positions looked up once per
// statement run.
template <class Field, std::size_t N>
class RowSource {
 public:
  // Searches the result columns by name for each field. The first column with that name wins, and
  // a field with no such column keeps -1. Every accessor checks for -1 first.
  RowSource(const Statement& statement, const std::array<std::string_view, N>& names) : statement_(statement) {
    columns_.fill(-1);
    const int count = statement.columnCount();
    for (std::size_t field = 0; field < N; ++field) {
      for (int column = 0; column < count; ++column) {
        if (statement.columnName(column) == names[field]) {
          columns_[field] = column;
          break;
        }
      }
    }
  }

  // Integer columns are returned as they are. A real column passes through integralValue, so 3.0
  // reads as 3 and 3.5 as none. Text, blob and NULL read as none, so a flag stored as the text "1"
  // compares unequal to 1 and reads false.
  std::optional<std::int64_t> integer(Field field) const {
    const int column = columns_[std::size_t(field)];
    if (column < 0) return std::nullopt;
    switch (statement_.columnType(column)) {
      case ColumnType::Integer:
        return statement_.integer(column);
      case ColumnType::Real:
        return integralValue(statement_.real(column));
      default:
        return std::nullopt;
    }
  }
  // Only NULL and blob are refused. Integer and real columns come back as whatever statement_.text
  // yields for them.
  std::optional<std::string> text(Field field) const {
    const int column = columns_[std::size_t(field)];
    if (column < 0) return std::nullopt;
    const ColumnType type = statement_.columnType(column);
    if (type == ColumnType::Null || type == ColumnType::Blob) return std::nullopt;
    return std::string(statement_.text(column));
  }
  // Lets a caller tell a missing or NULL column from a mistyped one. In readEntry, a missing
  // updated_at falls back to created_at, while an unparsable one reads as the epoch.
  bool present(Field field) const {
    const int column = columns_[std::size_t(field)];
    return column >= 0 && statement_.columnType(column) != ColumnType::Null;
  }

 private:
  // Borrowed: the source must not outlive the statement, which is why each read function builds it
  // locally.
  const Statement& statement_;
  std::array<int, N> columns_{};
};

}  // namespace

// Binds 16 values; room_key_ref is the 15th, so with first = 1 it lands on parameter 15
// (kEntryRoomKeyRefParameter). A new field must change kEntryColumns, kEntryColumnCount and this
// call together.
void bindEntry(Statement& statement, const Entry& entry, int first) {
  statement.bindFrom(first, entry.id, entry.roomId, entry.ciphertext, entry.nonce, formatEntryTime(entry.createdAt),
                     formatEntryTime(entry.updatedAt), entry.deviceId, flag(entry.isSynced), flag(entry.isDeleted),
                     entry.syncState, entry.ackState, flag(entry.receiptSent), entry.serverSeq, entry.sequenceNumber,
                     entry.roomKeyRef, entry.decryptedContent);
}

// Binds 19 values in kRoomColumns order. Room times use formatRoomTime, while entries use
// formatEntryTime.
void bindRoom(Statement& statement, const Room& room, int first) {
  statement.bindFrom(first, room.id, room.name, formatRoomTime(room.createdAt), room.roomKeyRef, room.peerId,
                     room.lastSyncCursor, roomTime(room.lastSyncedAt), room.status, room.senderColor,
                     room.receiverColor, room.relaySecret, room.participantId, room.nextLocalSeq, room.lastRemoteSeq,
                     roomTime(room.lastKickAt), flag(room.isPublished), roomTime(room.lastOpenedAt), flag(room.isDemo),
                     room.sortOrder);
}

std::vector<Entry> readEntries(Statement& statement) {
  std::vector<Entry> entries;
  // Built before the first step, while the result columns are known but no row has been read yet.
  const RowSource<EntryField, kEntryFieldNames.size()> source(statement, kEntryFieldNames);
  while (statement.step()) entries.push_back(readEntry(source));
  return entries;
}

// A room with an unreadable created_at throws out of readRoom, and the rooms read so far are
// discarded with it.
std::vector<Room> readRooms(Statement& statement) {
  std::vector<Room> rooms;
  const RowSource<RoomField, kRoomFieldNames.size()> source(statement, kRoomFieldNames);
  while (statement.step()) rooms.push_back(readRoom(source));
  return rooms;
}

// Key rows are read inline with a local field list. created_at stays as stored text, empty when
// missing. is_active reads 1 when missing, NULL or mistyped.
std::vector<RoomKeyRow> readRoomKeyRows(Statement& statement) {
  enum class KeyField : std::size_t { Id, RoomId, KeyRef, CreatedAt, RetiredAt, IsActive };
  static constexpr std::array<std::string_view, 6> kNames = {"id",         "room_id",    "key_ref",
                                                              "created_at", "retired_at", "is_active"};
  std::vector<RoomKeyRow> rows;
  const RowSource<KeyField, kNames.size()> source(statement, kNames);
  while (statement.step()) {
    RoomKeyRow row;
    row.id = source.integer(KeyField::Id);
    row.roomId = source.text(KeyField::RoomId).value_or("");
    row.keyRef = source.text(KeyField::KeyRef).value_or("");
    row.createdAt = source.text(KeyField::CreatedAt).value_or("");
    row.retiredAt = source.text(KeyField::RetiredAt);
    row.isActive = source.integer(KeyField::IsActive).value_or(1);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qm::vault
