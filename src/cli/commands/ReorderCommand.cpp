// reorder ROOM...: moves the named rooms to the top of the room list, in the order given; the
// other rooms follow in their current order.
#include <algorithm>

#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "RoomCommandSupport.h"

namespace qm::cli {

int runReorder(CommandContext& context) {
  std::vector<std::string> ids;
  for (const std::string& given : context.invocation().arguments) {
    const Room room = resolveRoom(context, given);
    if (std::find(ids.begin(), ids.end(), room.id) != ids.end()) {
      throw usageError("'" + given + "' is named twice", usageLine(*context.invocation().command));
    }
    ids.push_back(room.id);
  }
  RoomProvider& rooms = loadedRooms(context);
  const std::vector<Room> current = context.session().loop().call([&rooms] { return rooms.rooms(); });
  for (const Room& room : current) {
    if (std::find(ids.begin(), ids.end(), room.id) == ids.end()) ids.push_back(room.id);
  }
  context.run(rooms.reorderRooms(ids));
  const std::vector<Room> reordered = context.session().loop().call([&rooms] { return rooms.rooms(); });

  Report report;
  report.message("Room order saved.");
  nlohmann::json order = nlohmann::json::array();
  for (const Room& room : reordered) order.push_back(context.output().json() ? nlohmann::json(room.id) : nlohmann::json(room.name));
  report.add("order", "Order", std::move(order));
  context.output().result(report);
  return kExitOk;
}

}  // namespace qm::cli
