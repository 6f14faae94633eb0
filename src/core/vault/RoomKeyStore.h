// The room_keys operations on an open vault connection: the history of each room's master-secret
// references. A view over the connection. On the vault thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/UtcTime.h"
#include "vault/RoomKeyRow.h"
#include "vault/sqlite/SqliteConnection.h"

namespace qm::vault {

class RoomKeyStore {
 public:
  explicit RoomKeyStore(sqlite::Connection& connection) : connection_(connection) {}

  // The room's rows (identifier compared exactly), oldest first.
  std::vector<RoomKeyRow> getRoomKeys(std::string_view roomId);
  // Adds an active row created now; a reference already recorded is left as it is.
  void addRoomKey(std::string_view roomId, std::string_view keyRef, UtcTime now);
  // Inserts the row, replacing the row that has the same id or key reference.
  void saveRoomKeyRow(const RoomKeyRow& row);
  void retireRoomKey(std::string_view roomId, std::string_view keyRef, UtcTime now);
  // Removes, in one transaction, the retired rows whose reference no entry names, and returns
  // those references so that the caller can remove their secrets.
  std::vector<std::string> pruneRetiredKeys();

 private:
  sqlite::Connection& connection_;
};

}  // namespace qm::vault
