/*
 * Moves a database file and its SQLite companion files to a new base name and reports success as a
 * bool, logging each failure. A companion that cannot be moved is deleted, so nothing stays at the
 * old name.
 */
#include "vault/VaultFiles.h"

#include <string>
#include <system_error>

#include "util/Log.h"

namespace qm::vault {
namespace {

const Logger kVaultFilesLog{"DatabaseService: "};

// SQLite keeps these files beside the database path: its write-ahead log, shared-memory index and
// rollback journal.
constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

std::filesystem::path withSuffix(const std::filesystem::path& path, std::string_view suffix) {
  return std::filesystem::path(path.string() + std::string(suffix));
}

}  // namespace

bool setAsideVaultFiles(const std::filesystem::path& file, const std::filesystem::path& aside) {
  std::error_code error;
  // An error from exists also returns false here, so the step stops before touching any companion.
  if (!std::filesystem::exists(file, error)) return false;
  std::filesystem::rename(file, aside, error);
  if (error) {
    kVaultFilesLog("Failed to rename corrupt database: " + error.message());
    return false;
  }
  for (const char* suffix : kCompanionSuffixes) {
    const auto companion = withSuffix(file, suffix);
    if (!std::filesystem::exists(companion, error)) continue;
    // withSuffix appends to the whole path string, so "v.db" with "-wal" gives "v.db-wal".
    std::filesystem::rename(companion, withSuffix(aside, suffix), error);
    if (!error) continue;
    // It must not stay beside the new vault: losing it is better than replaying it there.
    kVaultFilesLog("Failed to move " + companion.filename().string() + " with the corrupt database: " + error.message());
    std::filesystem::remove(companion, error);
    if (error) {
      kVaultFilesLog("Failed to remove " + companion.filename().string() + ": " + error.message());
      return false;
    }
  }
  return true;
}

}  // namespace qm::vault
