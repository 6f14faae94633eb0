// Shared setup of the vault tests: a running core loop, a temporary profile folder, an in-memory
// secure store, a manual clock, and a DatabaseService over them that tests can restart.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/FakeSecureStore.h"
#include "support/LoopTest.h"
#include "support/TempDir.h"
#include "util/Clock.h"
#include "vault/DatabaseService.h"
#include "vault/VaultError.h"
#include "vault/sqlite/SqliteConnection.h"

namespace qm::test {

// 2026-01-31T09:05:07.004012Z
inline constexpr std::int64_t kTestStartMillis = 1769850307004;

class VaultTest : public LoopTest {
 protected:
  VaultTest();
  ~VaultTest() override;

  std::filesystem::path vaultFile() const { return dir_ / ".quillmere" / "quillmere_vault.db"; }
  // The service, created on first use.
  DatabaseService& db();
  // Drops the service (closing the vault) so that the next db() opens the file again.
  void restart();
  // The key the service stored; fails the test when there is none.
  std::string storedKey() const;
  // The vault file opened directly with the stored key, owned by the calling (test) thread.
  std::unique_ptr<sqlite::Connection> rawConnection() const;

  Timings timings_;
  ManualClock clock_;
  TempDir dir_;
  std::shared_ptr<FakeSecureStore> store_ = std::make_shared<FakeSecureStore>();
  std::unique_ptr<DatabaseService> db_;
};

// The current layout: every table with its columns in order, and every index of the vault.
const std::map<std::string, std::vector<std::string>>& currentTables();
const std::set<std::string>& currentIndexes();
// What a vault holds: tables (without SQLite's own) with their columns, and named indexes.
std::map<std::string, std::vector<std::string>> tableColumns(sqlite::Connection& connection);
std::set<std::string> indexNames(sqlite::Connection& connection);

// A room with the given identifier and a master-secret reference derived from it.
Room makeRoom(const std::string& id, const std::string& createdAt = "2026-01-01T10:00:00.000Z");
// An entry of the given room; `createdAt` in either time form.
Entry makeEntry(const std::string& id, const std::string& roomId, const std::string& createdAt,
                const std::string& deviceId = "device-a");

}  // namespace qm::test
