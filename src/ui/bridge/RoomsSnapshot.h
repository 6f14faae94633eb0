// What the room registry holds for the screens at one moment: the room list in its order, the
// room open in the chat screen and the registry's flags. An immutable value posted from the core
// loop to the UI thread.
#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>

#include "bridge/RoomItem.h"

namespace qm::ui {

struct RoomsSnapshot {
  QList<RoomItem> rooms;
  std::optional<RoomItem> activeRoom;
  bool loaded = false;         // the first load has completed
  bool creating = false;       // a room creation is running
  bool opening = false;        // a room is being opened
  bool accessBlocked = false;  // the active room's access is being verified or joined
  QSet<QString> kickingRooms;  // rooms whose peer this device is removing
  QSet<QString> deletingRooms;

  bool operator==(const RoomsSnapshot&) const = default;
};

}  // namespace qm::ui
