/*
 * Implements the VaultStore operations that act directly on its connection: reading the stored
 * schema version, a passive WAL checkpoint, and a small warm-up write inside a transaction.
 */
#include "vault/VaultStore.h"

#include "vault/sqlite/SqliteTransaction.h"

namespace qm::vault {

int VaultStore::schemaVersion() { return static_cast<int>(connection_->queryInteger("PRAGMA user_version")); }

void VaultStore::checkpoint() { connection_->exec("PRAGMA wal_checkpoint(PASSIVE)"); }

void VaultStore::warmUp() {
  sqlite::Transaction transaction(*connection_);
  connection_->exec("CREATE TABLE IF NOT EXISTS _warmup (id INTEGER PRIMARY KEY)");
  connection_->exec("INSERT OR REPLACE INTO _warmup (id) VALUES (1)");
  transaction.commit();
}

}  // namespace qm::vault
