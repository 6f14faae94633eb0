// A set of rooms keyed by the lower-cased room id, as the engine keeps its per-room markers
// (in sync, pulling, pulled, transitioning, kicking): "ROOM-A" and "room-a" are one room.
// A plain value; on the core loop like its owner.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace qm {

// The engine's key for a room id.
std::string roomKey(std::string_view roomId);

class RoomKeySet {
 public:
  bool contains(std::string_view roomId) const { return rooms_.contains(roomKey(roomId)); }
  // True when the room was not in the set.
  bool add(std::string_view roomId) { return rooms_.insert(roomKey(roomId)).second; }
  void remove(std::string_view roomId) { rooms_.erase(roomKey(roomId)); }
  void set(std::string_view roomId, bool on) { on ? (void)add(roomId) : remove(roomId); }
  void clear() { rooms_.clear(); }
  std::size_t size() const { return rooms_.size(); }

 private:
  std::set<std::string> rooms_;
};

}  // namespace qm
