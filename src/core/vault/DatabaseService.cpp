/*
 * Serves the vault database to the core loop: each query runs on the private serial thread_
 * against one shared VaultStore handle, opened lazily on first use. database() sends openings
 * through openLane_, and openOnce re-checks handle_ so a caller queued behind another reuses what
 * that one opened. openVault tightens file permissions, reads or creates the vault key in the
 * secure store and, on a key mismatch, sets the files aside and tries again. While
 * purgeInProgress_ is set no opening is allowed, and closeForPurge drops and closes the handle.
 * Each room, entry and key method captures its arguments and wraps one VaultStore call in onVault.
 */
#include "vault/DatabaseService.h"

#include <boost/asio/post.hpp>

#include "util/Base64.h"
#include "util/Log.h"
#include "util/OwnerOnlyFiles.h"
#include "util/Random.h"
#include "util/WithTimeout.h"
#include "vault/VaultError.h"
#include "vault/VaultFiles.h"
#include "vault/VaultOpener.h"
#include "vault/VaultStore.h"

namespace qm {
namespace {

const Logger kDatabaseServiceLog{"DatabaseService: "};

// Bytes of randomness in a new vault key (44 characters of URL-safe Base64).
constexpr std::size_t kVaultKeyBytes = 32;
// A set-aside leaves an empty path, which the current key always opens; the bound only guards
// against a file that keeps reappearing under us.
constexpr int kMaxOpenAttempts = 3;

}  // namespace

// Nothing is opened here; the first call that needs the vault opens it through database().
DatabaseService::DatabaseService(std::filesystem::path vaultFile, std::shared_ptr<SecureStore> secureStore,
                                 Timings timings, const Clock& clock)
    : vaultFile_(std::move(vaultFile)), settings_(std::move(secureStore), timings), timings_(timings), clock_(clock) {}

DatabaseService::~DatabaseService() {
  // The close is posted to the vault thread and stop() then runs that posted work before joining,
  // so the connection is closed on the thread that uses it.
  if (handle_) boost::asio::post(thread_.executor(), [handle = std::move(handle_)] { handle->close(); });
  thread_.stop();
}

// The handle is captured into the work, so the store stays alive while fn runs even if
// closeForPurge clears handle_ in the meantime; work already posted runs before a close posted
// later.
template <class F>
auto DatabaseService::onVault(F fn) -> Async<std::invoke_result_t<F&, vault::VaultStore&>> {
  Handle store = co_await database();
  // Awaitables are built in their own statements: GCC 12 destroys temporaries of a co_await
  // expression twice when they own resources (the captured values here).
  auto work = thread_.run([store = std::move(store), fn = std::move(fn)]() mutable { return fn(*store); });
  if constexpr (std::is_void_v<std::invoke_result_t<F&, vault::VaultStore&>>) {
    co_await std::move(work);
  } else {
    co_return co_await std::move(work);
  }
}

// ---- Opening and recovery ----

DatabaseService::Async<DatabaseService::Handle> DatabaseService::database() {
  // A purge fails every vault call at once, before any opening is tried; the exception reaches the
  // caller when it awaits.
  if (purgeInProgress_) throw VaultError(std::string(kVaultPurgingMessage));
  // Fast path once the vault is open: no trip through openLane_.
  if (handle_) co_return handle_;
  auto open = openLane_.run([this] { return openOnce(); });
  co_return co_await std::move(open);
}

DatabaseService::Async<DatabaseService::Handle> DatabaseService::openOnce() {
  if (purgeInProgress_) throw VaultError(std::string(kVaultPurgingMessage));
  if (handle_) co_return handle_;  // opened by the caller ahead of us
  Handle opened = co_await openVault();
  // The core loop runs other work during openVault's awaits, so a purge can have started since the
  // check above.
  if (purgeInProgress_) {
    // A purge began while the vault was opening: it must not stay open underneath the purge.
    auto close = thread_.run([opened] { opened->close(); });
    co_await std::move(close);
    throw VaultError(std::string(kVaultPurgingMessage));
  }
  // The handle is published only after the purge check, so no caller sees a vault opened during a
  // purge.
  handle_ = std::move(opened);
  co_return handle_;
}

DatabaseService::Async<std::string> DatabaseService::vaultKey() {
  const auto limit = timings_.secureStoreSecretLimit;
  std::optional<std::string> stored;
  std::string failure;
  try {
    // A secure store that does not answer within secureStoreSecretLimit counts as a failure like
    // any thrown error.
    auto read = withTimeout(settings_.vaultDatabaseKey(), limit);
    stored = co_await std::move(read);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // An empty passphrase would make SQLCipher store the vault unencrypted.
  if (failure.empty() && stored && stored->empty()) failure = "the stored vault key is empty";
  if (!failure.empty()) {
    kDatabaseServiceLog("Reading the vault key failed: " + failure);
    throw VaultError(std::string(kSecureStorageInaccessibleMessage));
  }
  // A stored key is used as it is; a new one is made only when the store answers that none exists.
  if (stored) co_return std::move(*stored);

  // The store has answered that there is no key: this is the first start (or the first after a wipe).
  std::string key = base64Encode(randomBytes(kVaultKeyBytes), Base64Alphabet::UrlSafe);
  try {
    // The new key is stored before it is returned, so no vault is created with a key that failed
    // to be stored.
    auto write = withTimeout(settings_.setVaultDatabaseKey(key), limit);
    co_await std::move(write);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    kDatabaseServiceLog("Storing a new vault key failed: " + failure);
    throw VaultError(std::string(kSecureStorageInaccessibleMessage));
  }
  co_return key;
}

DatabaseService::Async<DatabaseService::Handle> DatabaseService::openVault() {
  // Each pass re-reads the key, so a key created on an earlier pass is now found in the store.
  // Example: pass 1 hits a mismatch, setAside renames the files, pass 2 opens an empty path and
  // creates a new vault with the current key. Errors other than VaultKeyMismatch leave the loop at
  // once.
  for (int attempt = 1;; ++attempt) {
    // Owner-only: the folder as it is made, an existing vault (from an older version) before it
    // is opened; SQLite creates new files as 0600 (QmSqlcipher.cmake).
    auto makeFolder = thread_.run([file = vaultFile_] {
      makeOwnerOnlyFolder(file.parent_path());
      // The WAL, shared-memory and journal companion files get the same owner-only restriction as
      // the vault file.
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) restrictToOwner(file.string() + suffix);
    });
    co_await std::move(makeFolder);
    std::string key = co_await vaultKey();

    std::exception_ptr failure;
    try {
      // The connection is opened and the VaultStore built on the vault thread; the shared_ptr
      // comes back to the core loop.
      auto open = thread_.run([file = vaultFile_, key = std::move(key)] {
        vault::OpenedVault opened = vault::openVaultFile(file, key);
        return std::make_shared<vault::VaultStore>(std::move(opened.connection), opened.cipherSetting);
      });
      co_return co_await std::move(open);
    } catch (const VaultKeyMismatch&) {
      // On the last attempt the mismatch goes to the caller without touching the files.
      if (attempt == kMaxOpenAttempts) throw;
      failure = std::current_exception();
    }
    // The exception is kept and the rename awaited after the catch block, because co_await may not
    // appear inside a handler.
    const bool renamed = co_await setAside();
    // When nothing was renamed, retrying would only meet the same files, so the mismatch is
    // rethrown.
    if (!renamed) std::rethrow_exception(failure);
  }
}

DatabaseService::Async<bool> DatabaseService::setAside() {
  // The name ends in the clock's Unix milliseconds, e.g. "<vault file>.corrupt_<ms>", so each
  // set-aside gets its own path.
  const std::filesystem::path aside(vaultFile_.string() + ".corrupt_" + std::to_string(toUnixMillis(clock_.now())));
  kDatabaseServiceLog("KEY MISMATCH DETECTED. Renaming corrupt DB to " + aside.string());
  auto move = thread_.run([file = vaultFile_, aside] { return vault::setAsideVaultFiles(file, aside); });
  const bool renamed = co_await std::move(move);
  if (renamed) kDatabaseServiceLog("File renamed. Retrying fresh initialization...");
  co_return renamed;
}

// Errors are logged and swallowed: a caller never sees a checkpoint failure.
DatabaseService::Async<void> DatabaseService::checkpoint() {
  try {
    auto op = onVault([](vault::VaultStore& store) { store.checkpoint(); });
    co_await std::move(op);
  } catch (const std::exception& e) {
    // A checkpoint only reclaims space sooner; the log is copied back later in any case. A
    // failure still says something about the vault, so it is written down.
    kDatabaseServiceLog(std::string("checkpoint failed: ") + e.what());
  }
}

// Opens the vault through onVault ahead of the first real call; a failure only logs and leaves
// handle_ empty.
DatabaseService::Async<void> DatabaseService::warmUp() {
  std::string failure;
  try {
    auto op = onVault([](vault::VaultStore& store) { store.warmUp(); });
    co_await std::move(op);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) {
    kDatabaseServiceLog("Warmup complete.");
  } else {
    // The first real operation opens the vault again and reports the error to its caller.
    kDatabaseServiceLog("Warmup failed: " + failure);
  }
}

DatabaseService::Async<void> DatabaseService::closeForPurge() {
  // handle_ is emptied before any await, so a call from now on no longer gets the old handle.
  Handle handle = std::move(handle_);
  handle_.reset();
  if (!handle) co_return;
  // Work already posted with this handle runs first on the serial thread, then the close.
  try {
    auto close = thread_.run([handle] { handle->close(); });
    co_await std::move(close);
  } catch (const std::exception& e) {
    // The failure is logged, not thrown, so the purge goes on.
    kDatabaseServiceLog(std::string("Closing the vault for the purge failed: ") + e.what());
  }
}

DatabaseService::Async<int> DatabaseService::schemaVersion() {
  // These wrappers are not coroutines themselves: the arguments are moved into the lambda, which
  // the vault thread runs later.
  return onVault([](vault::VaultStore& store) { return store.schemaVersion(); });
}

// ---- Rooms ----

DatabaseService::Async<std::vector<Room>> DatabaseService::getRooms() {
  return onVault([](vault::VaultStore& store) { return store.rooms().getRooms(); });
}

DatabaseService::Async<std::optional<Room>> DatabaseService::getRoom(std::string id) {
  return onVault([id = std::move(id)](vault::VaultStore& store) { return store.rooms().getRoom(id); });
}

DatabaseService::Async<void> DatabaseService::saveRoom(Room room) {
  return onVault([room = std::move(room)](vault::VaultStore& store) { store.rooms().saveRoom(room); });
}

DatabaseService::Async<void> DatabaseService::markRoomSynced(std::string id) {
  return onVault([id = std::move(id)](vault::VaultStore& store) { store.rooms().markRoomSynced(id); });
}

DatabaseService::Async<void> DatabaseService::markRoomPublished(std::string id) {
  return onVault([id = std::move(id)](vault::VaultStore& store) { store.rooms().markRoomPublished(id); });
}

DatabaseService::Async<void> DatabaseService::setPeerId(std::string id, std::optional<std::string> peerId) {
  return onVault([id = std::move(id), peerId = std::move(peerId)](vault::VaultStore& store) {
    store.rooms().setPeerId(id, peerId);
  });
}

DatabaseService::Async<void> DatabaseService::setSyncCursor(std::string id, std::string cursor) {
  // now is taken on the core loop when the call is made, not when the vault thread runs the write.
  return onVault([id = std::move(id), cursor = std::move(cursor), now = clock_.now()](vault::VaultStore& store) {
    store.rooms().setSyncCursor(id, cursor, now);
  });
}

DatabaseService::Async<void> DatabaseService::clearLastKick(std::string id) {
  return onVault([id = std::move(id)](vault::VaultStore& store) { store.rooms().clearLastKick(id); });
}

DatabaseService::Async<void> DatabaseService::setRoomColors(std::string id, std::optional<std::int64_t> sender,
                                                            std::optional<std::int64_t> receiver) {
  // With neither colour given, the call returns without opening the vault.
  if (!sender && !receiver) co_return;
  auto op = onVault([id = std::move(id), sender, receiver](vault::VaultStore& store) {
    store.rooms().setRoomColors(id, sender, receiver);
  });
  co_await std::move(op);
}

DatabaseService::Async<void> DatabaseService::setLastOpened(std::string id, UtcTime time) {
  return onVault([id = std::move(id), time](vault::VaultStore& store) { store.rooms().setLastOpened(id, time); });
}

DatabaseService::Async<void> DatabaseService::setSortOrder(std::vector<std::string> ids) {
  return onVault([ids = std::move(ids)](vault::VaultStore& store) { store.rooms().setSortOrder(ids); });
}

DatabaseService::Async<std::int64_t> DatabaseService::takeNextLocalSeq(std::string id) {
  // The number comes from the vault through store.rooms().takeNextLocalSeq on the vault thread.
  return onVault(
      [id = std::move(id)](vault::VaultStore& store) { return store.rooms().takeNextLocalSeq(id); });
}

DatabaseService::Async<void> DatabaseService::deleteRoom(std::string id) {
  return onVault([id = std::move(id)](vault::VaultStore& store) { store.rooms().deleteRoom(id); });
}

// ---- Entries ----

DatabaseService::Async<void> DatabaseService::insertEntry(Entry entry) {
  return onVault([entry = std::move(entry)](vault::VaultStore& store) { store.entries().insertEntry(entry); });
}

DatabaseService::Async<void> DatabaseService::setEntrySyncState(std::string id, std::int64_t state) {
  return onVault(
      [id = std::move(id), state](vault::VaultStore& store) { store.entries().setEntrySyncState(id, state); });
}

DatabaseService::Async<std::vector<Entry>> DatabaseService::getPendingEntries(std::string roomId) {
  return onVault(
      [roomId = std::move(roomId)](vault::VaultStore& store) { return store.entries().getPendingEntries(roomId); });
}

DatabaseService::Async<std::int64_t> DatabaseService::countPending(std::string roomId) {
  return onVault(
      [roomId = std::move(roomId)](vault::VaultStore& store) { return store.entries().countPending(roomId); });
}

DatabaseService::Async<std::vector<Entry>> DatabaseService::getLatestEntries(std::string roomId) {
  return onVault(
      [roomId = std::move(roomId)](vault::VaultStore& store) { return store.entries().getLatestEntries(roomId); });
}

DatabaseService::Async<std::vector<Entry>> DatabaseService::getUnreceiptedPeerEntries(std::string roomId,
                                                                                     std::string ownDeviceId) {
  return onVault([roomId = std::move(roomId), ownDeviceId = std::move(ownDeviceId)](vault::VaultStore& store) {
    return store.entries().getUnreceiptedPeerEntries(roomId, ownDeviceId);
  });
}

DatabaseService::Async<bool> DatabaseService::markReceiptsSent(std::vector<std::string> ids) {
  // An empty list never touches the vault, not even to open it.
  if (ids.empty()) co_return false;
  auto op = onVault(
      [ids = std::move(ids)](vault::VaultStore& store) { return store.entries().markReceiptsSent(ids); });
  co_return co_await std::move(op);
}

DatabaseService::Async<void> DatabaseService::markAcked(std::vector<std::string> ids) {
  // An empty batch returns without opening the vault, as do the two methods below.
  if (ids.empty()) co_return;
  auto op = onVault([ids = std::move(ids)](vault::VaultStore& store) { store.entries().markAcked(ids); });
  co_await std::move(op);
}

DatabaseService::Async<void> DatabaseService::applyEntryStates(std::vector<EntryStateUpdate> items) {
  if (items.empty()) co_return;
  auto op = onVault([items = std::move(items)](vault::VaultStore& store) { store.entries().applyEntryStates(items); });
  co_await std::move(op);
}

DatabaseService::Async<void> DatabaseService::upsertRemoteEntries(std::vector<Entry> entries) {
  if (entries.empty()) co_return;
  auto op = onVault(
      [entries = std::move(entries)](vault::VaultStore& store) { store.entries().upsertRemoteEntries(entries); });
  co_await std::move(op);
}

DatabaseService::Async<std::int64_t> DatabaseService::getHistoryHighWater(std::string roomId) {
  return onVault(
      [roomId = std::move(roomId)](vault::VaultStore& store) { return store.entries().getHistoryHighWater(roomId); });
}

DatabaseService::Async<std::optional<std::string>> DatabaseService::getOldestEntryId(std::string roomId) {
  return onVault(
      [roomId = std::move(roomId)](vault::VaultStore& store) { return store.entries().getOldestEntryId(roomId); });
}

DatabaseService::Async<std::vector<Entry>> DatabaseService::getEntriesBefore(std::string roomId,
                                                                            std::optional<std::string> beforeId,
                                                                            std::int64_t limit) {
  return onVault([roomId = std::move(roomId), beforeId = std::move(beforeId), limit](vault::VaultStore& store) {
    return store.entries().getEntriesBefore(roomId, beforeId, limit);
  });
}

// ---- Room keys ----

DatabaseService::Async<std::vector<RoomKeyRow>> DatabaseService::getRoomKeys(std::string roomId) {
  return onVault(
      [roomId = std::move(roomId)](vault::VaultStore& store) { return store.roomKeys().getRoomKeys(roomId); });
}

DatabaseService::Async<void> DatabaseService::addRoomKey(std::string roomId, std::string keyRef) {
  // The timestamp is taken on the core loop at call time and passed with the key reference.
  return onVault([roomId = std::move(roomId), keyRef = std::move(keyRef), now = clock_.now()](vault::VaultStore& store) {
    store.roomKeys().addRoomKey(roomId, keyRef, now);
  });
}

DatabaseService::Async<void> DatabaseService::saveRoomKeyRow(RoomKeyRow row) {
  return onVault([row = std::move(row)](vault::VaultStore& store) { store.roomKeys().saveRoomKeyRow(row); });
}

DatabaseService::Async<void> DatabaseService::retireRoomKey(std::string roomId, std::string keyRef) {
  // As in addRoomKey, the retirement time is taken at call time, not on the vault thread.
  return onVault([roomId = std::move(roomId), keyRef = std::move(keyRef), now = clock_.now()](vault::VaultStore& store) {
    store.roomKeys().retireRoomKey(roomId, keyRef, now);
  });
}

DatabaseService::Async<std::vector<std::string>> DatabaseService::pruneRetiredKeys() {
  // Returns whatever pruneRetiredKeys reports, on the caller's executor.
  return onVault([](vault::VaultStore& store) { return store.roomKeys().pruneRetiredKeys(); });
}

}  // namespace qm
