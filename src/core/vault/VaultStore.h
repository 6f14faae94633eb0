// The open vault: its connection and the operations on it. Created, used and closed on the
// vault thread only; DatabaseService hands it to work that it runs there.
#pragma once

#include <memory>

#include "vault/EntryStore.h"
#include "vault/RoomKeyStore.h"
#include "vault/RoomStore.h"
#include "vault/sqlite/SqliteConnection.h"

namespace qm::vault {

class VaultStore {
 public:
  VaultStore(std::unique_ptr<sqlite::Connection> connection, int cipherSetting)
      : connection_(std::move(connection)), cipherSetting_(cipherSetting) {}

  RoomStore rooms() { return RoomStore(*connection_); }
  EntryStore entries() { return EntryStore(*connection_); }
  RoomKeyStore roomKeys() { return RoomKeyStore(*connection_); }
  sqlite::Connection& connection() { return *connection_; }

  int schemaVersion();
  // Copies what the write-ahead log holds into the file without waiting for readers.
  void checkpoint();
  // Touches the vault with a small write so that the first real operation finds it open and
  // its pages cached.
  void warmUp();
  // 0 for SQLCipher 4 defaults, else the compatibility setting the vault needed.
  int cipherSetting() const { return cipherSetting_; }
  // Any later operation fails with "The vault is closed."
  void close() { connection_->close(); }

 private:
  std::unique_ptr<sqlite::Connection> connection_;
  int cipherSetting_;
};

}  // namespace qm::vault
