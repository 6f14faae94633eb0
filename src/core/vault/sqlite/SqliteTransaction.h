// One write transaction on a connection: BEGIN IMMEDIATE on construction, COMMIT on commit(),
// ROLLBACK when it ends without a commit (an exception), so a failed multi-statement operation
// leaves the vault as it was. On the connection's owner thread.
#pragma once

#include "vault/sqlite/SqliteConnection.h"

namespace qm::sqlite {

class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Connection& connection_;
  bool open_ = true;
};

}  // namespace qm::sqlite
