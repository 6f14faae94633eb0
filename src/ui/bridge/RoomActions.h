// The user's actions on rooms, as the screens ask for them. The room registry's adapter
// implements them by posting each onto the core loop and reporting outcomes back to RoomsState;
// tests and the gallery record them. Called on the UI thread; never blocks.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace qm::ui {

class RoomActions {
 public:
  virtual ~RoomActions() = default;

  // Opens the timeline of the room, then selects it in the registry; once selected, and if it
  // is still the active room, shows its timeline. As soon as the registry has made the room
  // active (or found it missing), reports through RoomsState::reportOpenProcessed.
  virtual void openRoom(const QString& roomId) = 0;
  virtual void createRoom(const QString& name, bool localOnly) = 0;
  // Removes the room everywhere this device can; when it was the active room the timeline is
  // reset as well. The outcome comes back through RoomsState::reportRemoved.
  virtual void removeRoom(const QString& roomId) = 0;
  // Colours (ARGB) of the active room's bubbles; none keeps a side's colour.
  virtual void setActiveRoomColors(std::optional<std::uint32_t> sender, std::optional<std::uint32_t> receiver) = 0;
  // The host removes its peer from the active room, with the connection state and network
  // state of that moment. The outcome comes back through RoomsState::reportKicked.
  virtual void kickPeer() = 0;
  virtual void loadRooms() = 0;
};

}  // namespace qm::ui
