// Process-wide preparation of the database library, run once at start-up before anything opens
// the vault. Any thread; cheap.
#pragma once

#include <string>

namespace qm {

// Initialises SQLCipher and opens and closes one in-memory database, so that a broken library
// (for example a missing crypto provider) fails start-up instead of the first vault access.
// Throws VaultError on failure.
void initializeVaultDriver();

// "SQLCipher <version> on SQLite <version>", for status reports.
std::string vaultLibraryVersion();

}  // namespace qm
