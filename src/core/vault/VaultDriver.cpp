/*
 * Prepares the database library at start-up and reports its versions. Each function opens a
 * throwaway in-memory database.
 */
#include "vault/VaultDriver.h"

#include <sqlite3.h>

#include "vault/sqlite/SqliteConnection.h"
#include "vault/sqlite/SqliteError.h"

namespace qm {

void initializeVaultDriver() {
  const int rc = sqlite3_initialize();
  if (rc != SQLITE_OK) throw sqlite::SqliteError(rc, sqlite3_errstr(rc));
  auto probe = sqlite::Connection::open(":memory:");
  probe->close();
}

std::string vaultLibraryVersion() {
  auto connection = sqlite::Connection::open(":memory:");
  auto select = connection->prepare("PRAGMA cipher_version");
  std::string cipher = select.step() ? std::string(select.text(0)) : std::string("unknown");
  return "SQLCipher " + cipher + " on SQLite " + sqlite3_libversion();
}

}  // namespace qm
