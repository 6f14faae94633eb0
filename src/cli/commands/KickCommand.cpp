// kick ROOM: the chat screen's remove-peer action. Tells the peer to drop the room, waits out the
// tie-breaker window and re-keys the room, which then waits for a new guest.
#include <string>

#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "RoomCommandSupport.h"

namespace qm::cli {
int runKick(CommandContext& context) {
  StateHolders& holders = context.holders();
  CoreLoop& loop = context.session().loop();
  const Room room = resolveRoom(context, context.argument(0));
  if (!room.peerId) throw CliError("no_peer", "\"" + room.name + "\" has no peer to remove.");
  requireRelay(context);

  context.output().progress("kick: opening \"" + room.name + "\"...");
  openRoom(context, room);
  NetworkProvider* network = holders.network();
  const bool blocked = network != nullptr && loop.call([network] { return network->isNetworkBlocked(); });
  const SyncConnectionState state = loop.call([&] { return holders.services().sync().state(); });
  context.output().progress("kick: removing the peer (tie-breaker window)...");
  const bool removed = context.run(holders.roomReset().kickPeer(state, blocked));
  if (!removed) throw CliError("kick_failed", relayBlockedMessage(context));

  const std::optional<Room> reset = context.run(holders.services().database().getRoom(room.id));
  if (!reset) throw CliError("room_gone", "The room disappeared during the kick.");
  Report report;
  report.message("The peer was removed; \"" + room.name + "\" has a new key and waits for a new guest.");
  addRoomFields(report, *reset);
  context.output().result(report);
  return kExitOk;
}

}  // namespace qm::cli
