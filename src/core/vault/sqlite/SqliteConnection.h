// One SQLite (SQLCipher) connection, owned by the thread that opened it: every statement runs
// there, which debug builds check on each prepare, exec and step. Statements used repeatedly
// are prepared once and kept (cached) for the life of the connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "vault/sqlite/SqliteStatement.h"

struct sqlite3;

namespace qm::sqlite {

class Connection;

// A cached statement lent out for one use; it is reset (rows released, parameters cleared) when
// the lease ends, including on an exception, so no read snapshot outlives its operation.
class Lease {
 public:
  explicit Lease(Statement& statement, bool& busy) : statement_(&statement), busy_(&busy) {}
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Statement* operator->() const { return statement_; }
  Statement& operator*() const { return *statement_; }

 private:
  Statement* statement_;
  bool* busy_;
};

class Connection {
 public:
  // Opens the file for reading and writing, creating it when missing. The calling thread
  // becomes the owner. Throws SqliteError.
  static std::unique_ptr<Connection> open(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Applies a SQLCipher passphrase through the key API (never as SQL text).
  void key(std::string_view passphrase);
  // Runs one or more statements without parameters (schema steps, pragmas).
  void exec(std::string_view sql);
  // The prepared statement for this text, prepared on first use and kept. A cached statement
  // cannot be leased twice at once (a logic error).
  Lease cached(std::string_view sql);
  // A statement prepared for one use (texts that vary, such as IN lists).
  Statement prepare(std::string_view sql);

  // The first column of the first row as an integer (pragmas, counts); 0 without a row.
  std::int64_t queryInteger(std::string_view sql);
  // The "detail" lines of EXPLAIN QUERY PLAN for a statement, in order (tests and tools).
  std::vector<std::string> queryPlan(std::string_view sql);

  std::int64_t changes() const;
  bool isReadOnly() const;
  bool isOpen() const { return db_ != nullptr; }
  // Finalises every statement and closes the file. Idempotent.
  void close();

  // Throws SqliteError with the connection's current message for the result code `rc`.
  [[noreturn]] void fail(int rc) const;
  // Aborts in debug builds when called on a thread other than the owner.
  void checkOwner() const;

 private:
  explicit Connection(sqlite3* db);

  struct CacheSlot {
    Statement statement;
    bool busy = false;
  };

  sqlite3* db_;
  std::thread::id owner_;
  std::unordered_map<std::string, std::unique_ptr<CacheSlot>> cache_;
};

}  // namespace qm::sqlite
