// remove ROOM: deletes a room everywhere this device can. A published room is unregistered on
// the relay first; when the relay does not confirm, nothing is removed.
#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "RoomCommandSupport.h"

namespace qm::cli {

int runRemove(CommandContext& context) {
  const Room room = resolveRoom(context, context.argument(0));
  StateHolders& holders = context.holders();
  if (room.isPublished) requireRelay(context);
  if (room.isPublished) context.output().progress("Unregistering the room on the relay...");
  const bool removed = context.run([](RoomProvider& rooms, TimelineProvider& timeline, std::string id) -> boost::asio::awaitable<bool> {
    const bool done = co_await rooms.removeRoom(id);
    if (done && timeline.currentRoomId() == id) timeline.openRoom(std::nullopt);
    co_return done;
  }(holders.rooms(), holders.timeline(), room.id));
  if (!removed) {
    throw CliError("remove_failed", "The room was not removed: the relay did not confirm that it forgot it.");
  }
  Report report;
  report.message("Room removed.");
  report.add("id", "Room", room.id).add("name", "Name", room.name);
  context.output().result(report);
  return kExitOk;
}

}  // namespace qm::cli
