/*
 * Runs the entry queries and updates of the vault on one borrowed connection. Statements with
 * fixed text go through connection_.cached, while the chunked IN-list updates are prepared per
 * chunk because their placeholder count varies. Each multi-row write (receipts, acks, state
 * batches, remote ingest) runs inside one sqlite::Transaction that is committed only after every
 * row is written. upsertRemoteEntries passes each entry to ingest, which either inserts it or
 * merges it with the stored row. Room conditions compare with COLLATE NOCASE, while lookups by
 * entry id are exact.
 */
#include "vault/EntryStore.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "util/Log.h"
#include "vault/InList.h"
#include "vault/RecordRows.h"
#include "vault/RoomStore.h"
#include "vault/TimelineQueries.h"
#include "vault/sqlite/SqliteTransaction.h"

namespace qm::vault {
namespace {

const Logger kEntryStoreLog{"DatabaseService: "};

// Builds each insert statement once, with one placeholder per entry column; a count of 3 would
// give "VALUES (?, ?, ?)". The replacing form serves insertEntry, and the ignoring form serves the
// first copy of a remote entry.
const std::string& insertEntrySql(bool replace) {
  auto make = [](const char* verb) {
    std::string sql = std::string(verb) + " INTO entries (" + std::string(kEntryColumns) + ") VALUES (";
    for (int i = 0; i < kEntryColumnCount; ++i) sql += i == 0 ? "?" : ", ?";
    return sql + ")";
  };
  static const std::string kReplace = make("INSERT OR REPLACE");
  static const std::string kIgnore = make("INSERT OR IGNORE");
  return replace ? kReplace : kIgnore;
}

// An empty reference counts as none, so an entry with "" still takes its room's key.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::optional<std::string> optionalText(const sqlite::Statement& statement, int column) {
  const auto type = statement.columnType(column);
  // A blob is treated as absent rather than read as text.
  if (type == sqlite::ColumnType::Null || type == sqlite::ColumnType::Blob) return std::nullopt;
  return std::string(statement.text(column));
}

std::optional<std::int64_t> optionalInteger(const sqlite::Statement& statement, int column) {
  if (statement.columnType(column) != sqlite::ColumnType::Integer) return std::nullopt;
  return statement.integer(column);
}

}  // namespace

void EntryStore::insertEntry(const Entry& entry) {
  std::optional<std::string> roomKeyRef;
  // The room's current key is looked up only for an entry that has no reference. When the room has
  // none, the value bound by bindEntry stays.
  if (!hasText(entry.roomKeyRef)) roomKeyRef = RoomStore(connection_).roomKeyRef(entry.roomId);
  auto insert = connection_.cached(insertEntrySql(true));
  bindEntry(*insert, entry);
  if (roomKeyRef) insert->bind(kEntryRoomKeyRefParameter, roomKeyRef);
  insert->run();
}

void EntryStore::setEntrySyncState(std::string_view id, std::int64_t state) {
  // is_synced follows the state: only state 2 (on the relay) sets it, as in applyEntryStates and
  // ingest.
  connection_.cached("UPDATE entries SET sync_state = ?, is_synced = ? WHERE id = ?")
      ->bindAll(state, std::int64_t{state == 2 ? 1 : 0}, id)
      .run();
}

std::vector<Entry> EntryStore::getPendingEntries(std::string_view roomId) {
  auto select = connection_.cached(
      "SELECT * FROM entries WHERE sync_state < 2 AND room_id = ? COLLATE NOCASE "
      "ORDER BY created_at ASC, device_id ASC, id ASC");
  select->bindAll(roomId);
  return readEntries(*select);
}

std::int64_t EntryStore::countPending(std::string_view roomId) {
  auto select = connection_.cached(
      "SELECT COUNT(*) as count FROM entries WHERE room_id = ? COLLATE NOCASE AND sync_state < 2");
  select->bindAll(roomId);
  // An aggregate without GROUP BY yields one row; the fallbacks to 0 cover a failed step or a
  // non-integer column.
  if (!select->step()) return 0;
  return optionalInteger(*select, 0).value_or(0);
}

std::vector<Entry> EntryStore::getLatestEntries(std::string_view roomId) {
  auto select = connection_.cached(kLatestEntriesSql);
  select->bindAll(roomId, kLatestLimit);
  return readEntries(*select);
}

std::vector<Entry> EntryStore::getUnreceiptedPeerEntries(std::string_view roomId, std::string_view ownDeviceId) {
  auto select = connection_.cached(
      "SELECT * FROM entries WHERE room_id = ? COLLATE NOCASE AND receipt_sent = 0 AND device_id != ? "
      "ORDER BY created_at ASC, device_id ASC, id ASC");
  select->bindAll(roomId, ownDeviceId);
  return readEntries(*select);
}

bool EntryStore::markReceiptsSent(const std::vector<std::string>& ids) {
  if (ids.empty()) return false;
  // Chunked like markAcked so that a long list stays below SQLite's parameter limit.
  std::int64_t changed = 0;
  sqlite::Transaction transaction(connection_);
  forEachChunk(ids, [&](std::span<const std::string> chunk) {
    auto update = connection_.prepare("UPDATE entries SET receipt_sent = 1 WHERE id IN (" +
                                      placeholders(chunk.size()) + ") AND receipt_sent = 0");
    bindIds(update, chunk);
    update.run();
    // changes() counts only the rows of the last statement, so it is added up after each chunk.
    // The receipt_sent = 0 condition keeps rows that are already marked out of the count, so the
    // result is true only when something new was marked.
    changed += connection_.changes();
  });
  transaction.commit();
  return changed > 0;
}

void EntryStore::markAcked(const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  sqlite::Transaction transaction(connection_);
  forEachChunk(ids, [&](std::span<const std::string> chunk) {
    // Unlike markReceiptsSent, rows that are already acked are written again and nothing is
    // counted.
    auto update = connection_.prepare("UPDATE entries SET ack_state = 1 WHERE id IN (" + placeholders(chunk.size()) + ")");
    bindIds(update, chunk);
    update.run();
  });
  transaction.commit();
}

void EntryStore::applyEntryStates(const std::vector<EntryStateUpdate>& items) {
  if (items.empty()) return;
  sqlite::Transaction transaction(connection_);
  for (const EntryStateUpdate& item : items) {
    // An update missing its id or state is skipped, and the rest of the batch still runs.
    if (!item.id || !item.state) continue;
    const std::int64_t synced = *item.state == 2 ? 1 : 0;
    // Without a server sequence the column is left as it is rather than cleared, hence the two
    // statements.
    if (item.serverSeq) {
      connection_.cached("UPDATE entries SET sync_state = ?, is_synced = ?, server_seq = ? WHERE id = ?")
          ->bindAll(*item.state, synced, *item.serverSeq, *item.id)
          .run();
    } else {
      connection_.cached("UPDATE entries SET sync_state = ?, is_synced = ? WHERE id = ?")
          ->bindAll(*item.state, synced, *item.id)
          .run();
    }
  }
  transaction.commit();
}

void EntryStore::upsertRemoteEntries(const std::vector<Entry>& entries) {
  if (entries.empty()) return;
  sqlite::Transaction transaction(connection_);
  // Room key references looked up during this call, by the room identifier as given.
  std::unordered_map<std::string, std::string> roomKeyRefs;
  RoomStore rooms(connection_);
  for (const Entry& entry : entries) {
    std::optional<std::string> roomKeyRef;
    // Only rooms that have a key are cached, so a room without one is queried again for each of
    // its entries; ten such entries run ten lookups.
    if (!hasText(entry.roomKeyRef)) {
      auto cached = roomKeyRefs.find(entry.roomId);
      if (cached == roomKeyRefs.end()) {
        if (auto ref = rooms.roomKeyRef(entry.roomId)) cached = roomKeyRefs.emplace(entry.roomId, std::move(*ref)).first;
      }
      if (cached != roomKeyRefs.end()) roomKeyRef = cached->second;
    }
    ingest(entry, roomKeyRef);
  }
  transaction.commit();
}

void EntryStore::ingest(const Entry& entry, const std::optional<std::string>& roomKeyRef) {
  struct Stored {
    std::optional<std::int64_t> isDeleted;
    std::optional<std::string> decryptedContent;
    std::optional<std::string> roomKeyRef;
    std::string roomId;
  };
  std::optional<Stored> stored;
  {
    auto select = connection_.cached(
        "SELECT is_deleted, decrypted_content, sync_state, created_at, room_key_ref, room_id FROM entries WHERE id = ?");
    select->bindAll(entry.id);
    if (select->step()) {
      stored = Stored{optionalInteger(*select, 0), optionalText(*select, 1), optionalText(*select, 4),
                      std::string(select->text(5))};
    }
  }
  // An unseen id is inserted as given, with the room's current key filling in only when the copy
  // names no reference.
  if (!stored) {
    auto insert = connection_.cached(insertEntrySql(false));
    bindEntry(*insert, entry);
    if (!hasText(entry.roomKeyRef)) insert->bind(kEntryRoomKeyRefParameter, roomKeyRef);
    insert->run();
    return;
  }
  // Room ids compare ignoring case here, matching the NOCASE room conditions of the queries.
  if (!equalIgnoringCase(stored->roomId, entry.roomId)) {
    // A remote copy must never rewrite an entry that belongs to another room.
    kEntryStoreLog("ignored a remote entry whose id belongs to another room: " + entry.id);
    return;
  }
  // Deletion sticks: a stored 1 stays 1 even when the copy says not deleted (stored 1, copy false
  // gives 1).
  const std::int64_t deleted = (stored->isDeleted == 1 || entry.isDeleted) ? 1 : 0;
  // The entry's own reference wins; otherwise the key it was stored under stays, and only an
  // entry that never had one takes the room's current key.
  const std::optional<std::string>& keyRef = hasText(entry.roomKeyRef) ? entry.roomKeyRef
                                             : hasText(stored->roomKeyRef) ? stored->roomKeyRef
                                                                           : roomKeyRef;
  // Stored plaintext is kept unless the copy carries its own. With neither, the second statement
  // leaves decrypted_content untouched.
  const std::optional<std::string>& decrypted = entry.decryptedContent ? entry.decryptedContent : stored->decryptedContent;
  // created_at is not written: an entry never moves in time. A copy without the relay's
  // sequence (a pulled row or a history chunk carries none) keeps the one already stored.
  if (decrypted) {
    // Both updates mark the entry as on the relay (state 2, is_synced 1). COALESCE keeps the
    // stored server_seq when the copy's is null: stored 7 with no sequence on the copy stays 7.
    connection_
        .cached("UPDATE entries SET server_seq = COALESCE(?, server_seq), sync_state = 2, is_synced = 1, is_deleted = ?, updated_at = ?, "
                "room_key_ref = ?, decrypted_content = ? WHERE id = ?")
        ->bindAll(entry.serverSeq, deleted, formatRoomTime(entry.updatedAt), keyRef, *decrypted, entry.id)
        .run();
  } else {
    connection_
        .cached("UPDATE entries SET server_seq = COALESCE(?, server_seq), sync_state = 2, is_synced = 1, is_deleted = ?, updated_at = ?, "
                "room_key_ref = ? WHERE id = ?")
        ->bindAll(entry.serverSeq, deleted, formatRoomTime(entry.updatedAt), keyRef, entry.id)
        .run();
  }
}

std::int64_t EntryStore::getHistoryHighWater(std::string_view roomId) {
  auto select = connection_.cached(
      "SELECT MAX(server_seq) as max_server, MAX(sequence_number) as max_seq, COUNT(*) as total_count FROM entries "
      "WHERE room_id = ? COLLATE NOCASE AND is_deleted = 0 AND ciphertext != 'signal'");
  select->bindAll(roomId);
  if (!select->step()) return 0;
  std::int64_t highest = 0;
  // Takes the largest of the three columns, reading nulls as 0: max_server 12, max_seq 15 and
  // count 9 give 15, and a room with no counted entries gives 0.
  for (int column = 0; column < 3; ++column) highest = std::max(highest, optionalInteger(*select, column).value_or(0));
  return highest;
}

std::optional<std::string> EntryStore::getOldestEntryId(std::string_view roomId) {
  auto select = connection_.cached(
      "SELECT id FROM entries WHERE room_id = ? COLLATE NOCASE ORDER BY created_at ASC, device_id ASC, id ASC LIMIT 1");
  select->bindAll(roomId);
  if (!select->step()) return std::nullopt;
  return optionalText(*select, 0);
}

std::vector<Entry> EntryStore::getEntriesBefore(std::string_view roomId, const std::optional<std::string>& beforeId,
                                                std::int64_t limit) {
  struct Anchor {
    std::string createdAt;
    std::string deviceId;
  };
  std::optional<Anchor> anchor;
  // The anchor is looked up by id alone. A beforeId that names no entry falls through to the
  // newest page.
  if (beforeId) {
    auto select = connection_.cached("SELECT created_at, device_id FROM entries WHERE id = ?");
    select->bindAll(*beforeId);
    if (select->step()) anchor = Anchor{std::string(select->text(0)), std::string(select->text(1))};
  }
  if (!anchor) {
    auto select = connection_.cached(kNewestPageSql);
    select->bindAll(roomId, limit);
    return readEntries(*select);
  }
  auto select = connection_.cached(kPageBeforeSql);
  // bindAll fills the placeholders in order, so this sequence must follow kPageBeforeSql's
  // placeholders: the room, created_at three times, device_id twice, then the id and the limit.
  select->bindAll(roomId, anchor->createdAt, anchor->createdAt, anchor->createdAt, anchor->deviceId, anchor->deviceId,
                  *beforeId, limit);
  return readEntries(*select);
}

}  // namespace qm::vault
