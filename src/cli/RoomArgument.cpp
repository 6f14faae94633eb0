/*
 * Turns a command's ROOM argument into a Room. It reloads the room list on the core loop through
 * context.run, takes the first room whose id equals the argument exactly, and otherwise takes the
 * one room whose name matches.
 */
#include "RoomArgument.h"

#include <vector>

namespace qm::cli {

Room resolveRoom(CommandContext& context, const std::string& argument) {
  RoomProvider& rooms = context.holders().rooms();
  const std::vector<Room> all = context.run([](RoomProvider& provider) -> boost::asio::awaitable<std::vector<Room>> {
    co_await provider.loadRooms();
    co_return provider.rooms();
  }(rooms));
  std::vector<const Room*> named;
  for (const Room& room : all) {
    // An id match returns at once, even when rooms earlier in the list matched by name. The
    // pointers in `named` stay valid because `all` lives until the function returns.
    if (room.id == argument) return room;
    if (room.name == argument) named.push_back(&room);
  }
  if (named.size() == 1) return *named.front();
  if (named.empty()) throw CliError("unknown_room", "No room has the id or name \"" + argument + "\".");
  throw CliError("ambiguous_room", "Several rooms are named \"" + argument + "\"; give the room's id instead.");
}

}  // namespace qm::cli
