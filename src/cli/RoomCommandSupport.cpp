/*
 * Helpers shared by the room commands. loadedRooms loads the room list once on the core loop, and
 * resolveRoom and openRoom build on it; openRoom drives the room and timeline providers in the
 * chat screen's order. relayBlocked and relayBlockedMessage read the offline flag and Tor state
 * through loop.call, and requireRelay adds the stored network choice. The remaining functions turn
 * rooms and entries into JSON or one-line text.
 */
#include "RoomCommandSupport.h"

#include <algorithm>
#include <cctype>

#include "network/TorControl.h"
#include "network/TorStatus.h"
#include "util/UtcTime.h"
#include "util/WaitUntil.h"

namespace qm::cli {
namespace {

namespace asio = boost::asio;

// The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values;
// only single-byte letters are folded.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An empty optional becomes JSON null; otherwise the contained value is converted.
nlohmann::json optionalJson(const auto& value) {
  if (!value) return nullptr;
  return *value;
}

// Keeps the low 32 bits and prints eight uppercase hex digits: 0xFF3366CC gives "#FF3366CC", and
// -1 gives "#FFFFFFFF". The 16-byte buffer fits '#', eight digits and the terminator.
std::string colorText(const std::optional<std::int64_t>& color) {
  if (!color) return "default";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "#%08llX", static_cast<unsigned long long>(*color) & 0xFFFFFFFFULL);
  return buffer;
}

}  // namespace

// Loads only on the first call; later calls return the list already held, without a reload.
RoomProvider& loadedRooms(CommandContext& context) {
  RoomProvider& rooms = context.holders().rooms();
  context.run([](RoomProvider& holder) -> asio::awaitable<void> {
    if (!holder.loaded()) co_await holder.loadRooms();
  }(rooms));
  return rooms;
}

Room resolveRoom(CommandContext& context, const std::string& given) {
  RoomProvider& rooms = loadedRooms(context);
  // Copies the list on the loop thread, so the matching below runs on a snapshot.
  const std::vector<Room> listed = context.session().loop().call([&rooms] { return rooms.rooms(); });
  for (const Room& room : listed) {
    // Ids compare without regard to letter case, so "AB12" finds id "ab12". Names below must match
    // exactly.
    if (lower(room.id) == lower(given)) return room;
  }
  std::vector<Room> named;
  std::copy_if(listed.begin(), listed.end(), std::back_inserter(named), [&](const Room& room) { return room.name == given; });
  if (named.size() == 1) return named.front();
  if (named.empty()) throw CliError("room_not_found", "No room has the id or name '" + given + "'.");
  throw CliError("ambiguous_room", "Several rooms are named '" + given + "': name the room by its id.");
}

bool relayBlocked(CommandContext& context) {
  // With no network provider nothing counts as blocked.
  NetworkProvider* network = context.holders().network();
  if (!network) return false;
  return context.session().loop().call([network] {
    if (network->offlineMode()) return true;
    const TorState tor = network->tor().status().snapshot().state;
    return tor == TorState::starting || tor == TorState::error;
  });
}

std::string relayBlockedMessage(CommandContext& context) {
  NetworkProvider* network = context.holders().network();
  // torPending holds only while offline mode is off and Tor is starting or failed. Offline mode,
  // or a missing provider, gets the connection message instead.
  const bool torPending = network && context.session().loop().call([network] {
    const TorState tor = network->tor().status().snapshot().state;
    return !network->offlineMode() && (tor == TorState::starting || tor == TorState::error);
  });
  if (torPending) return "Please wait for Tor to finish connecting before accessing the room.";
  return "This action requires an active internet connection. Please check your network and try again.";
}

void requireRelay(CommandContext& context) {
  if (relayBlocked(context)) throw CliError("network_unavailable", relayBlockedMessage(context));
  // The choice is read only after the block check passes. It is an error only when offline mode is
  // off and no choice has been made.
  const SettingsStore::NetworkChoice choice = context.run(context.holders().services().preferences().networkChoice());
  if (!choice.offlineMode && !choice.choiceMade) {
    throw CliError("no_network_choice",
                   "No network mode has been chosen yet: run quillmere-cli network direct (or tor, or offline) first.");
  }
}

Room openRoom(CommandContext& context, const Room& room) {
  StateHolders& holders = context.holders();
  // The timeline opens first, then the registry selects. The timeline shows the room only if the
  // selection made it the active room. Otherwise the registry's copy is returned, or the given
  // room. `target` is a by-value parameter, so the coroutine keeps its own copy across
  // suspensions.
  return context.run([](RoomProvider& rooms, TimelineProvider& timeline, Room target) -> asio::awaitable<Room> {
    timeline.openRoom(target.id);
    co_await rooms.selectRoom(target.id);
    const std::optional<Room>& active = rooms.activeRoom();
    if (active && active->id == target.id) {
      co_await timeline.showRoom(target.id);
      co_return *active;
    }
    co_return rooms.findRoom(target.id).value_or(target);
  }(holders.rooms(), holders.timeline(), room));
}

// "local_only" comes from the status alone: it is true exactly when the status is kFullyOffline.
nlohmann::json roomJson(const Room& room) {
  return nlohmann::json{
      {"id", room.id},
      {"name", room.name},
      {"status", room.status},
      {"peer_id", optionalJson(room.peerId)},
      {"created_at", formatRoomTime(room.createdAt)},
      {"local_only", room.status == room_status::kFullyOffline},
      {"published", room.isPublished},
      {"room_key_ref", room.roomKeyRef},
      {"sort_order", room.sortOrder},
      {"sender_color", colorText(room.senderColor)},
      {"receiver_color", colorText(room.receiverColor)},
  };
}

void addRoomFields(Report& report, const Room& room) {
  report.add("id", "Room", room.id)
      .add("name", "Name", room.name)
      .add("status", "Status", room.status)
      .add("peer_id", "Peer", room.peerId ? nlohmann::json(*room.peerId) : nlohmann::json(nullptr))
      .add("room_key_ref", "Key reference", room.roomKeyRef)
      .add("created_at", "Created", formatRoomTime(room.createdAt));
}

std::string deliveryState(const Entry& entry) {
  // An ackState of 1 wins over any sync state. Sync states not listed here read "unknown".
  if (entry.ackState == 1) return "delivered";
  switch (entry.syncState) {
    case sync_state::kNew: return "waiting";
    case sync_state::kSending: return "sending";
    case sync_state::kOnRelay: return "sent";
    case sync_state::kFailed: return "failed";
    default: return "unknown";
  }
}

nlohmann::json entryJson(const Entry& entry, const std::string& text, bool own) {
  nlohmann::json out{
      {"id", entry.id},
      {"room_id", entry.roomId},
      {"created_at", formatEntryTime(entry.createdAt)},
      {"from", own ? "me" : "peer"},
      {"text", text},
  };
  // Only the user's own entries carry a delivery state.
  if (own) out["state"] = deliveryState(entry);
  return out;
}

std::string entryLine(const Entry& entry, const std::string& text, bool own) {
  std::string time = formatEntryTime(entry.createdAt);  // 2026-01-31T09:05:07.004000Z
  // Keeps the date (characters 0–9) and the hh:mm:ss part (characters 11–18), dropping 'T', the
  // fraction and 'Z', which gives "2026-01-31 09:05:07".
  time = time.substr(0, 10) + " " + time.substr(11, 8);
  std::string line = time + (own ? " me: " : " peer: ") + text;
  if (own) line += " (" + deliveryState(entry) + ")";
  return line;
}

}  // namespace qm::cli
