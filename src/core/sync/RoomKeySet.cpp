/*
 * Lower-cases a room id byte by byte, so "ROOM-A" and "room-a" give one key.
 */
#include "sync/RoomKeySet.h"

#include <cctype>

namespace qm {

std::string roomKey(std::string_view roomId) {
  std::string key(roomId);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace qm
