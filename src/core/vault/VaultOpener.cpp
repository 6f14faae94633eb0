#include "vault/VaultOpener.h"

#include <array>

#include <sqlite3.h>

#include "vault/VaultError.h"
#include "vault/VaultSchema.h"
#include "vault/sqlite/SqliteError.h"

namespace qm::vault {
namespace {

using sqlite::Connection;
using sqlite::SqliteError;

// Settings under which older builds wrote vaults, in the order they are tried after the
// SQLCipher 4 defaults have failed.
constexpr std::array<std::string_view, 3> kCompatibilitySettings = {
    "PRAGMA cipher_compatibility = 3",
    "PRAGMA cipher_compatibility = 4",
    "PRAGMA cipher_page_size = 1024; PRAGMA kdf_iter = 64000; PRAGMA cipher_hmac_algorithm = HMAC_SHA1; "
    "PRAGMA cipher_kdf_algorithm = PBKDF2_HMAC_SHA1;",
};

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

void applySetting(Connection& connection, std::string_view setting) {
  while (!setting.empty()) {
    const auto end = setting.find(';');
    const std::string_view piece = trim(setting.substr(0, end));
    if (!piece.empty()) connection.exec(piece);
    if (end == std::string_view::npos) break;
    setting.remove_prefix(end + 1);
  }
}

// A fresh connection per attempt: once a probe has failed, SQLCipher has derived the page key
// under the failed settings, and a new setting on the same connection would need the key applied
// again. The cost is the same key derivation either way.
std::unique_ptr<Connection> attempt(const std::filesystem::path& file, std::string_view key,
                                    std::string_view setting) {
  auto connection = Connection::open(file);
  connection->key(key);
  applySetting(*connection, setting);
  connection->exec("SELECT count(*) FROM sqlite_master");
  return connection;
}

bool isWrongKey(const SqliteError& error) { return error.primaryCode() == SQLITE_NOTADB; }

}  // namespace

OpenedVault openVaultFile(const std::filesystem::path& file, std::string_view key) {
  OpenedVault opened;
  for (int setting = 0; setting <= int(kCompatibilitySettings.size()) && !opened.connection; ++setting) {
    try {
      opened.connection = attempt(file, key, setting == 0 ? std::string_view() : kCompatibilitySettings[setting - 1]);
      opened.cipherSetting = setting;
    } catch (const SqliteError& error) {
      // Only "not a database" means the key or the cipher settings are wrong. A locked, missing
      // or unreadable file is reported as it is: treating it as a mismatch would set a healthy
      // vault aside.
      if (!isWrongKey(error)) throw;
    }
  }
  if (!opened.connection) throw VaultKeyMismatch();

  Connection& connection = *opened.connection;
  if (connection.isReadOnly()) throw SqliteError(SQLITE_READONLY, sqlite3_errstr(SQLITE_READONLY));
  connection.exec("PRAGMA foreign_keys = ON");
  connection.exec("PRAGMA journal_mode = WAL");
  connection.exec("PRAGMA synchronous = NORMAL");
  opened.foundVersion = migrateSchema(connection);
  return opened;
}

}  // namespace qm::vault
