// One row of `room_keys`: a master-secret reference a room has had, active or retired. A plain
// value; the texts are kept exactly as stored. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm {

struct RoomKeyRow {
  // The row number; none for a row not stored yet (the vault then assigns one).
  std::optional<std::int64_t> id;
  std::string roomId;
  std::string keyRef;
  std::string createdAt;  // room timestamp form
  std::optional<std::string> retiredAt;
  // 1 for the room's active key, 0 once retired; the column's default 1 when stored as NULL.
  std::int64_t isActive = 1;

  bool operator==(const RoomKeyRow&) const = default;
};

}  // namespace qm
