// A prepared SQLite statement: bound parameters only, typed column reads, reset for reuse.
// Used only on the thread that owns its connection (checked in debug builds).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3_stmt;

namespace qm::sqlite {

class Connection;

enum class ColumnType { Integer, Real, Text, Blob, Null };

class Statement {
 public:
  Statement(Connection& connection, sqlite3_stmt* statement) : connection_(&connection), statement_(statement) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1. Texts are copied by SQLite, so temporaries are fine.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view value);
  Statement& bindNull(int index);
  Statement& bind(int index, int value) { return bind(index, std::int64_t{value}); }
  Statement& bind(int index, bool value) = delete;  // the vault stores booleans as 0 and 1 explicitly
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullopt_t) { return bindNull(index); }
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bindNull(index);
  }
  // Binds the arguments to parameters first, first + 1, ... in order.
  template <class... Args>
  Statement& bindFrom(int first, const Args&... args) {
    int index = first;
    (bind(index++, args), ...);
    return *this;
  }
  template <class... Args>
  Statement& bindAll(const Args&... args) {
    return bindFrom(1, args...);
  }

  // Advances to the next row: true while a row is available, false once done. Throws
  // SqliteError on failure.
  bool step();
  // Runs to completion, ignoring any rows.
  void run();
  // Ready for the next use: back to the first row, parameters cleared.
  void reset();

  int columnCount() const;
  std::string_view columnName(int column) const;
  ColumnType columnType(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  // Text of the column; numbers are converted by SQLite. Valid until the next step or reset.
  std::string_view text(int column) const;

 private:
  Connection* connection_;
  sqlite3_stmt* statement_;
};

}  // namespace qm::sqlite
