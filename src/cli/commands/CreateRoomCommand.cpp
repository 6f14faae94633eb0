// create-room NAME [--local]: the home screen's "CREATE". A relay room is published and joined;
// with --local, or while the network is blocked, the room is local only and never touches the
// network.
#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "RoomCommandSupport.h"

namespace qm::cli {

int runCreateRoom(CommandContext& context) {
  std::string name = context.argument(0);
  const auto first = name.find_first_not_of(" \t");
  const auto last = name.find_last_not_of(" \t");
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  if (name.empty()) throw usageError("A room needs a name.", usageLine(*context.invocation().command));

  const bool localOnly = context.flag("--local") || relayBlocked(context);
  if (!localOnly) requireRelay(context);
  RoomProvider& rooms = loadedRooms(context);
  if (!localOnly) context.output().progress("Creating the room and publishing it to the relay...");
  const std::optional<Room> created = context.run(rooms.createRoom(name, localOnly));
  const std::optional<std::string> error =
      context.session().loop().call([&rooms] { return rooms.createError(); });
  if (!created) throw CliError("create_failed", "Failed to create room: " + error.value_or("unknown"));
  if (error) {
    throw CliError("relay_unreachable", "Room " + created->id + " was created on this device, but the relay could not " +
                                            "be reached (" + *error + "); it is published when the room is opened.");
  }
  Report report;
  report.message(localOnly ? "Local room created: it stays on this device." : "Room created.");
  addRoomFields(report, *created);
  context.output().result(report);
  return kExitOk;
}

}  // namespace qm::cli
