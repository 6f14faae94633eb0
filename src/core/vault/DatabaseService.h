// The vault service: the only object that touches the encrypted database. Lives on the core
// loop: call it there, and every operation resumes there. The connection lives on the service's
// own vault thread, where every statement runs; operations are awaitables that hop there and back.
//
// The vault is opened on first use (database()) with the key from the secure store and kept open
// for the life of the service, except while a power wipe purges storage. Every operation fails
// with the error of database() when the vault cannot be opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "settings/SecureStore.h"
#include "settings/SettingsStore.h"
#include "util/Clock.h"
#include "util/Lane.h"
#include "util/SerialThread.h"
#include "util/Timings.h"
#include "vault/Entry.h"
#include "vault/EntryStateUpdate.h"
#include "vault/Room.h"
#include "vault/RoomKeyRow.h"

namespace qm {

namespace vault {
class VaultStore;
}

class DatabaseService {
 public:
  template <class T>
  using Async = boost::asio::awaitable<T>;
  using Handle = std::shared_ptr<vault::VaultStore>;

  // `vaultFile` is the vault's path (its folder is created when missing); the key lives in
  // `secureStore` under "vault_database_key". `clock` gives the times the store writes and the
  // set-aside names; it must outlive the service.
  DatabaseService(std::filesystem::path vaultFile, std::shared_ptr<SecureStore> secureStore, Timings timings,
                  const Clock& clock);
  // Closes the vault on its thread and ends the thread.
  ~DatabaseService();
  DatabaseService(const DatabaseService&) = delete;
  DatabaseService& operator=(const DatabaseService&) = delete;

  const std::filesystem::path& vaultFile() const { return vaultFile_; }

  // ---- Opening and recovery ----

  // The open vault, opened on the first call. Fails with "Database is currently being purged."
  // during a purge (even with a vault already open), with the critical secure-storage message
  // when the key cannot be read or stored, and with the open error otherwise; a failed open
  // caches nothing and the next call tries again. A vault the key does not decrypt is renamed
  // to "<vault>.corrupt_<millis>" (with its -wal/-shm/-journal companions) and a new one created.
  // The handle may be used on the vault thread only (debug builds abort otherwise); everything
  // else goes through the operations below.
  Async<Handle> database();
  // PRAGMA wal_checkpoint(PASSIVE); an error is logged and goes no further.
  Async<void> checkpoint();
  // Opens the vault and writes the warm-up row; every error is ignored (and logged).
  Async<void> warmUp();
  // Closes and forgets the open vault (errors ignored) so that the next open after a purge
  // creates a new one.
  Async<void> closeForPurge();
  // Set by the power wipe for the duration of the local purge.
  void setPurgeInProgress(bool purging) { purgeInProgress_ = purging; }
  bool purgeInProgress() const { return purgeInProgress_; }
  // PRAGMA user_version of the open vault.
  Async<int> schemaVersion();

  // ---- Rooms ----

  Async<std::vector<Room>> getRooms();
  Async<std::optional<Room>> getRoom(std::string id);
  Async<void> saveRoom(Room room);
  Async<void> markRoomSynced(std::string id);
  Async<void> markRoomPublished(std::string id);
  Async<void> setPeerId(std::string id, std::optional<std::string> peerId);
  // Stores the cursor and the time it was stored (now).
  Async<void> setSyncCursor(std::string id, std::string cursor);
  Async<void> clearLastKick(std::string id);
  Async<void> setRoomColors(std::string id, std::optional<std::int64_t> sender, std::optional<std::int64_t> receiver);
  Async<void> setLastOpened(std::string id, UtcTime time);
  Async<void> setSortOrder(std::vector<std::string> ids);
  Async<std::int64_t> takeNextLocalSeq(std::string id);
  // Removes the room with its entries and room keys; callers run checkpoint() afterwards.
  Async<void> deleteRoom(std::string id);

  // ---- Entries ----

  Async<void> insertEntry(Entry entry);
  Async<void> setEntrySyncState(std::string id, std::int64_t state);
  Async<std::vector<Entry>> getPendingEntries(std::string roomId);
  Async<std::int64_t> countPending(std::string roomId);
  Async<std::vector<Entry>> getLatestEntries(std::string roomId);
  Async<std::vector<Entry>> getUnreceiptedPeerEntries(std::string roomId, std::string ownDeviceId);
  Async<bool> markReceiptsSent(std::vector<std::string> ids);
  Async<void> markAcked(std::vector<std::string> ids);
  Async<void> applyEntryStates(std::vector<EntryStateUpdate> items);
  Async<void> upsertRemoteEntries(std::vector<Entry> entries);
  Async<std::int64_t> getHistoryHighWater(std::string roomId);
  Async<std::optional<std::string>> getOldestEntryId(std::string roomId);
  Async<std::vector<Entry>> getEntriesBefore(std::string roomId, std::optional<std::string> beforeId,
                                             std::int64_t limit);

  // ---- Room keys ----

  Async<std::vector<RoomKeyRow>> getRoomKeys(std::string roomId);
  Async<void> addRoomKey(std::string roomId, std::string keyRef);
  Async<void> saveRoomKeyRow(RoomKeyRow row);
  Async<void> retireRoomKey(std::string roomId, std::string keyRef);
  Async<std::vector<std::string>> pruneRetiredKeys();

 private:
  // Runs fn(VaultStore&) on the vault thread once the vault is open; resumes on the caller's loop.
  template <class F>
  auto onVault(F fn) -> Async<std::invoke_result_t<F&, vault::VaultStore&>>;
  // The vault key, created when the store has answered that there is none. Bounded by the
  // secure-store secret limit; a slow or failing store never leads to a new key.
  Async<std::string> vaultKey();
  Async<Handle> openOnce();
  Async<Handle> openVault();
  // Renames a vault the key does not open; false when there is no file or it cannot be moved.
  Async<bool> setAside();

  std::filesystem::path vaultFile_;
  SettingsStore settings_;
  Timings timings_;
  const Clock& clock_;
  bool purgeInProgress_ = false;
  Handle handle_;
  // Serialises opening so that callers arriving together share one open.
  Lane openLane_{"vault open"};
  SerialThread thread_{"vault"};
};

}  // namespace qm
