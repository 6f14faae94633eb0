#include "vault/sqlite/SqliteConnection.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <sqlite3.h>

#include "util/Log.h"
#include "vault/sqlite/SqliteError.h"

namespace qm::sqlite {
namespace {

// SQLite reports a write that found no space as SQLITE_FULL, but one that failed while growing
// the shared-memory or journal file only as "disk I/O error"; the system's errno tells them
// apart. A full disk gets a message that says so, keeping SQLite's own text for the log.
std::string describeFailure(sqlite3* db, int code, std::string message) {
  const int systemError = db != nullptr ? sqlite3_system_errno(db) : 0;
  const bool diskFull = (code & 0xff) == SQLITE_FULL ||
                        ((code & 0xff) == SQLITE_IOERR && (systemError == ENOSPC || systemError == EDQUOT));
  if (!diskFull) return message;
  return "The disk is full: the vault cannot be written (" + message + ").";
}

}  // namespace

Lease::~Lease() {
  statement_->reset();
  *busy_ = false;
}

std::unique_ptr<Connection> Connection::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  // NOMUTEX: the connection is confined to its owner thread, so SQLite's own locking is not needed.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    const std::string message = describeFailure(db, code, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    throw SqliteError(code, message);
  }
  sqlite3_extended_result_codes(db, 1);
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::Connection(sqlite3* db) : db_(db), owner_(std::this_thread::get_id()) {}

Connection::~Connection() { close(); }

void Connection::close() {
  if (db_ == nullptr) return;
  cache_.clear();
  // close_v2 also releases a connection whose statements were not all finalised.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Connection::fail(int rc) const {
  if (db_ == nullptr) throw SqliteError(rc, sqlite3_errstr(rc));
  // The connection's message describes the latest failure; fall back on the code's text.
  const int code = sqlite3_extended_errcode(db_);
  const char* message = sqlite3_errmsg(db_);
  if ((code & 0xff) == (rc & 0xff) && message != nullptr) throw SqliteError(code, describeFailure(db_, code, message));
  throw SqliteError(rc, describeFailure(db_, rc, sqlite3_errstr(rc)));
}

void Connection::checkOwner() const {
  if constexpr (kDebugBuild) {
    if (std::this_thread::get_id() != owner_) {
      log::debug("DatabaseService: a statement ran outside the thread that owns the connection");
      std::abort();
    }
  }
}

void Connection::key(std::string_view passphrase) {
  if (db_ == nullptr) throw VaultError("The vault is closed.");
  checkOwner();
  const int rc = sqlite3_key(db_, passphrase.data(), static_cast<int>(passphrase.size()));
  if (rc != SQLITE_OK) fail(rc);
}

void Connection::exec(std::string_view sql) {
  if (db_ == nullptr) throw VaultError("The vault is closed.");
  checkOwner();
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc);
}

Statement Connection::prepare(std::string_view sql) {
  if (db_ == nullptr) throw VaultError("The vault is closed.");
  checkOwner();
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) fail(rc);
  if (statement == nullptr) throw VaultError("Empty statement: " + std::string(sql));
  return Statement(*this, statement);
}

Lease Connection::cached(std::string_view sql) {
  auto it = cache_.find(std::string(sql));
  if (it == cache_.end()) {
    auto slot = std::make_unique<CacheSlot>(CacheSlot{prepare(sql)});
    it = cache_.emplace(std::string(sql), std::move(slot)).first;
  }
  CacheSlot& slot = *it->second;
  if (slot.busy) throw std::logic_error("Cached statement leased twice: " + std::string(sql));
  slot.busy = true;
  return Lease(slot.statement, slot.busy);
}

std::int64_t Connection::queryInteger(std::string_view sql) {
  Statement statement = prepare(sql);
  if (!statement.step()) return 0;
  return statement.integer(0);
}

std::vector<std::string> Connection::queryPlan(std::string_view sql) {
  Statement statement = prepare("EXPLAIN QUERY PLAN " + std::string(sql));
  std::vector<std::string> details;
  while (statement.step()) details.emplace_back(statement.text(3));
  return details;
}

std::int64_t Connection::changes() const { return db_ != nullptr ? sqlite3_changes64(db_) : 0; }

bool Connection::isReadOnly() const { return db_ != nullptr && sqlite3_db_readonly(db_, "main") == 1; }

}  // namespace qm::sqlite
