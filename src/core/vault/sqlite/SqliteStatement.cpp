/*
 * Wraps one sqlite3_stmt. Binds report errors through the owning connection's fail. step maps ROW
 * and DONE to true and false and throws on any other code. Column reads convert SQLite values into
 * C++ types, and the destructor finalises the statement unless it was moved from.
 */
#include "vault/sqlite/SqliteStatement.h"

#include <utility>

#include <sqlite3.h>

#include "vault/sqlite/SqliteConnection.h"

namespace qm::sqlite {

Statement::~Statement() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
}

// The moved-from object keeps a null handle, so its destructor finalises nothing.
Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(statement_, index, value);
  if (rc != SQLITE_OK) connection_->fail(rc);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes now. The explicit size means the text needs no
  // terminating NUL.
  const int rc = sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) connection_->fail(rc);
  return *this;
}

Statement& Statement::bindNull(int index) {
  const int rc = sqlite3_bind_null(statement_, index);
  if (rc != SQLITE_OK) connection_->fail(rc);
  return *this;
}

bool Statement::step() {
  connection_->checkOwner();
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as BUSY or a constraint failure, becomes a SqliteError through fail,
  // which never returns.
  connection_->fail(rc);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  // clear_bindings sets every parameter to NULL, so a reuse that skips a parameter binds NULL, not
  // the previous value.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

int Statement::columnCount() const { return sqlite3_column_count(statement_); }

std::string_view Statement::columnName(int column) const {
  const char* name = sqlite3_column_name(statement_, column);
  return name != nullptr ? std::string_view(name) : std::string_view();
}

ColumnType Statement::columnType(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Real;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      // SQLITE_NULL and any unrecognised code both map to Null.
      return ColumnType::Null;
  }
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }

std::string_view Statement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // NULL yields an empty view, the same as empty text, so callers that must tell them apart check
  // columnType first.
  if (data == nullptr) return {};
  return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

}  // namespace qm::sqlite
