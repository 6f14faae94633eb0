// A failed SQLite call: the library's message and its extended result code. Any thread.
#pragma once

#include <string>

#include "vault/VaultError.h"

namespace qm::sqlite {

class SqliteError : public VaultError {
 public:
  SqliteError(int code, const std::string& message) : VaultError(message), code_(code) {}
  // Extended result code (SQLITE_BUSY, SQLITE_NOTADB, ...).
  int code() const { return code_; }
  int primaryCode() const { return code_ & 0xff; }

 private:
  int code_;
};

}  // namespace qm::sqlite
