#include "vault/sqlite/SqliteTransaction.h"

#include "util/Log.h"

namespace qm::sqlite {

Transaction::Transaction(Connection& connection) : connection_(connection) {
  connection_.cached("BEGIN IMMEDIATE")->run();
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    connection_.cached("ROLLBACK")->run();
  } catch (const std::exception& e) {
    // SQLite may already have rolled back on its own (for example after SQLITE_FULL).
    log::debug(std::string("DatabaseService: rollback failed: ") + e.what());
  }
}

void Transaction::commit() {
  connection_.cached("COMMIT")->run();
  open_ = false;
}

}  // namespace qm::sqlite
