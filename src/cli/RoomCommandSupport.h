// What the room commands share: finding a room by id or name in the loaded room list, opening
// it the way the chat screen does, and the words and JSON of rooms and entries. Called from the
// CLI's main thread; core work goes to the loop through the CommandContext.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "CommandContext.h"
#include "Report.h"
#include "rooms/RoomProvider.h"
#include "rooms/TimelineProvider.h"

namespace qm::cli {

// The room list once its first load has finished.
RoomProvider& loadedRooms(CommandContext& context);
// The room named by `given`: its id (in any letter case) or a name that exactly one room has.
// Throws CliError "room_not_found" or "ambiguous_room".
Room resolveRoom(CommandContext& context, const std::string& given);

// Offline mode is on, or Tor is starting or failed: relay actions are refused with
// relayBlockedMessage(). Lack of connectivity alone does not count here: the relay may run on
// this machine, and the gate and the relay answer for themselves.
bool relayBlocked(CommandContext& context);
std::string relayBlockedMessage(CommandContext& context);
// Throws CliError "network_unavailable" when relay actions are blocked, and "no_network_choice"
// while no network mode has been chosen yet (the gate refuses every connection until then).
void requireRelay(CommandContext& context);

// Opens the room as the chat screen does: the timeline switches to it, the registry selects it
// (verifying access and joining its relay channel unless it is local only), then the timeline
// loads it. Returns the room as the registry holds it afterwards.
Room openRoom(CommandContext& context, const Room& room);

// A room as the commands show it; never its relay secret.
nlohmann::json roomJson(const Room& room);
void addRoomFields(Report& report, const Room& room);

// "waiting", "sending", "sent", "failed" or "delivered" (the peer acknowledged it).
std::string deliveryState(const Entry& entry);
nlohmann::json entryJson(const Entry& entry, const std::string& text, bool own);
// "2026-01-31 09:05:07 me: hello (delivered)"
std::string entryLine(const Entry& entry, const std::string& text, bool own);

}  // namespace qm::cli
