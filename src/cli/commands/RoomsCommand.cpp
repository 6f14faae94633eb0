// rooms: the home screen's room list, in its order.
#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "RoomCommandSupport.h"

namespace qm::cli {

int runRooms(CommandContext& context) {
  RoomProvider& rooms = loadedRooms(context);
  // Read inside the session loop's call and returned by value, so the rest of the command works on
  // its own copy of the list.
  const std::vector<Room> listed = context.session().loop().call([&rooms] { return rooms.rooms(); });
  // JSON mode gives one roomJson object per room under "rooms" and no message, even when the list
  // is empty.
  if (context.output().json()) {
    nlohmann::json list = nlohmann::json::array();
    for (const Room& room : listed) list.push_back(roomJson(room));
    Report report;
    report.add("rooms", "Rooms", std::move(list));
    context.output().result(report);
    return kExitOk;
  }
  Report report;
  if (listed.empty()) report.message("No rooms yet: create one with create-room NAME.");
  for (const Room& room : listed) {
    // Each room becomes a field keyed by its id and labelled with its name, e.g. "<id>  <status>
    // paired".
    std::string line = room.id + "  " + room.status;
    line += room.peerId ? "  paired" : "  no peer";
    report.add(room.id, room.name, line);
  }
  context.output().result(report);
  return kExitOk;
}

}  // namespace qm::cli
