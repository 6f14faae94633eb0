// File steps of vault recovery: setting a vault the key cannot open aside together with the
// files SQLite keeps beside it. Blocking file I/O; on the vault thread.
#pragma once

#include <filesystem>

namespace qm::vault {

// Renames `file` to `aside` and each of its "-wal", "-shm" and "-journal" companions to `aside`
// with the same suffix, so the set-aside copy stays a complete database and a new vault at
// `file` never replays the old log. A companion that cannot be moved is deleted instead.
// Returns false (after logging) when there is no file, the file cannot be renamed, or a
// companion can be neither moved nor deleted.
bool setAsideVaultFiles(const std::filesystem::path& file, const std::filesystem::path& aside);

}  // namespace qm::vault
