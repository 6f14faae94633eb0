// The vault's stored format: the creation step of a new vault and the upgrade steps from every
// older schema version, each run inside one transaction together with the version change, so a
// failed step leaves the file at its old version and the next open retries. On the vault thread.
#pragma once

#include "vault/sqlite/SqliteConnection.h"

namespace qm::vault {

inline constexpr int kSchemaVersion = 22;

// Creates or upgrades the schema as the stored version (PRAGMA user_version) requires and
// returns the version found. A vault newer than this build is left as it is.
int migrateSchema(sqlite::Connection& connection);

// The two steps on their own, inside the caller's transaction (tests build old vaults with them).
void createSchema(sqlite::Connection& connection);
void upgradeSchema(sqlite::Connection& connection, int fromVersion);

}  // namespace qm::vault
