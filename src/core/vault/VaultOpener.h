// Opens the vault file with its key: the cipher configurations we accept, tried in order, then
// foreign keys, the write-ahead log and the schema steps. On the vault thread; the returned
// connection belongs to the calling thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "vault/sqlite/SqliteConnection.h"

namespace qm::vault {

struct OpenedVault {
  std::unique_ptr<sqlite::Connection> connection;
  // 0 when the key read the file with SQLCipher 4 defaults, else the number (1 to 3) of the
  // compatibility setting that was needed.
  int cipherSetting = 0;
  // The schema version found before the creation or upgrade step (0 for a new vault).
  int foundVersion = 0;
};

// Throws VaultKeyMismatch when the key reads the file under no configuration
// (the file is not touched), and the underlying SqliteError for anything else: a locked,
// unreadable or read-only file, a failing schema step.
OpenedVault openVaultFile(const std::filesystem::path& file, std::string_view key);

}  // namespace qm::vault
