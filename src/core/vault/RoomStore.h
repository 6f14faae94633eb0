// The room operations on an open vault connection. A view over the connection: cheap to make,
// holds nothing of its own. On the vault thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/UtcTime.h"
#include "vault/Room.h"
#include "vault/sqlite/SqliteConnection.h"

namespace qm::vault {

class RoomStore {
 public:
  explicit RoomStore(sqlite::Connection& connection) : connection_(connection) {}

  // Ordered by sort_order, then newest first. Throws when a stored created_at is unreadable.
  std::vector<Room> getRooms();
  // Matches the identifier ignoring case.
  std::optional<Room> getRoom(std::string_view id);
  // The room's current key reference (identifier ignoring case), or none without such a room.
  std::optional<std::string> roomKeyRef(std::string_view id);

  // Inserts the row when there is none, then writes every column from the record.
  void saveRoom(const Room& room);
  void markRoomSynced(std::string_view id);
  void markRoomPublished(std::string_view id);
  void setPeerId(std::string_view id, const std::optional<std::string>& peerId);
  void setSyncCursor(std::string_view id, std::string_view cursor, UtcTime now);
  void clearLastKick(std::string_view id);
  // Writes only the colours given; with neither given nothing changes.
  void setRoomColors(std::string_view id, std::optional<std::int64_t> sender, std::optional<std::int64_t> receiver);
  void setLastOpened(std::string_view id, UtcTime time);
  // sort_order = position in the list, in one transaction.
  void setSortOrder(const std::vector<std::string>& ids);
  // Returns next_local_seq and stores it plus one, atomically; 1 (and no change) without the room.
  std::int64_t takeNextLocalSeq(std::string_view id);
  // Removes the room; the cascades remove its entries and room_keys rows.
  void deleteRoom(std::string_view id);

 private:
  sqlite::Connection& connection_;
};

}  // namespace qm::vault
