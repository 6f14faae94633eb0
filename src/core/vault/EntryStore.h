// The entry operations on an open vault connection, including the ingest of remote entries and
// the paging used by history transfer. A view over the connection. On the vault thread.
//
// Every room condition matches identifiers ignoring case; updates by entry identifier do not.
// The total order of a room's entries is (created_at, device_id, id), ascending or descending.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/Entry.h"
#include "vault/EntryStateUpdate.h"
#include "vault/sqlite/SqliteConnection.h"

namespace qm::vault {

class EntryStore {
 public:
  // Most entries getLatestEntries returns.
  static constexpr std::int64_t kLatestLimit = 100;

  explicit EntryStore(sqlite::Connection& connection) : connection_(connection) {}

  // Writes the entry, replacing a row with the same id. An entry without a key reference
  // takes its room's current one when the room exists.
  void insertEntry(const Entry& entry);
  // sync_state = state, is_synced = 1 exactly when state is 2.
  void setEntrySyncState(std::string_view id, std::int64_t state);
  // Entries not yet on the relay (sync_state < 2), oldest first.
  std::vector<Entry> getPendingEntries(std::string_view roomId);
  std::int64_t countPending(std::string_view roomId);
  // The newest 100 entries that are not deleted (signals included), newest first.
  std::vector<Entry> getLatestEntries(std::string_view roomId);
  // The peer's entries without a read receipt yet, oldest first.
  std::vector<Entry> getUnreceiptedPeerEntries(std::string_view roomId, std::string_view ownDeviceId);
  // True when at least one entry changed; false for an empty list (the vault is not touched).
  bool markReceiptsSent(const std::vector<std::string>& ids);
  void markAcked(const std::vector<std::string>& ids);
  void applyEntryStates(const std::vector<EntryStateUpdate>& items);
  // Stores remote entries in one transaction: new ones are inserted; an existing one takes the
  // relay state and the remote sequence number (keeping the stored one when the copy has none)
  // but stays deleted once deleted, keeps its
  // creation time, and keeps its decrypted text and key reference unless the new copy has them.
  // An entry without a key reference is stored with its room's current one (an existing entry
  // only when it has none yet). An existing entry of another room is left alone.
  void upsertRemoteEntries(const std::vector<Entry>& entries);
  // The largest of MAX(server_seq), MAX(sequence_number) and the count over the room's entries
  // that are neither deleted nor signals; 0 without any.
  std::int64_t getHistoryHighWater(std::string_view roomId);
  std::optional<std::string> getOldestEntryId(std::string_view roomId);
  // Up to `limit` entries that are neither deleted nor signals, strictly older than the entry
  // `beforeId`, newest first; the newest page when beforeId is none or names no entry.
  std::vector<Entry> getEntriesBefore(std::string_view roomId, const std::optional<std::string>& beforeId,
                                      std::int64_t limit);

 private:
  // One entry of an ingest; `roomKeyRef` is its room's current key when the entry names none.
  void ingest(const Entry& entry, const std::optional<std::string>& roomKeyRef);

  sqlite::Connection& connection_;
};

}  // namespace qm::vault
