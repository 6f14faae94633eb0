// kick ROOM: the chat screen's remove-peer action. Tells the peer to drop the room, waits out the
// tie-breaker window and re-keys the room, which then waits for a new guest.
#include <string>

#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "RoomArgument.h"

namespace qm::cli {
namespace {

constexpr std::string_view kNetworkUnavailable =
    "This action requires an active internet connection. Please check your network and try again.";

}  // namespace

int runKick(CommandContext& context) {
  StateHolders& holders = context.holders();
  CoreLoop& loop = context.session().loop();
  const Room room = resolveRoom(context, context.argument(0));
  if (!room.peerId) throw CliError("no_peer", "\"" + room.name + "\" has no peer to remove.");
  NetworkProvider* network = holders.network();
  const bool blocked = network != nullptr && loop.call([network] { return network->isNetworkBlocked(); });
  if (blocked) throw CliError("network_unavailable", std::string(kNetworkUnavailable));

  context.output().progress("kick: opening \"" + room.name + "\"...");
  context.run(holders.rooms().selectRoom(room.id));
  const SyncConnectionState state = loop.call([&] { return holders.services().sync().state(); });
  context.output().progress("kick: removing the peer (tie-breaker window)...");
  const bool removed = context.run(holders.roomReset().kickPeer(state, blocked));
  if (!removed) throw CliError("kick_failed", std::string(kNetworkUnavailable));

  const std::optional<Room> reset = context.run(holders.services().database().getRoom(room.id));
  Report report;
  report.message("The peer was removed; \"" + room.name + "\" has a new key and waits for a new guest.");
  report.add("room_id", "Room", room.id)
      .add("status", "Status", reset ? reset->status : std::string("deleted"))
      .add("key_ref", "Key", reset ? reset->roomKeyRef : std::string());
  context.output().result(report);
  return kExitOk;
}

}  // namespace qm::cli
