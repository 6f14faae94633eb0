// open ROOM: opens a room as the chat screen does (access check and relay channel for a relay
// room) and shows its newest entries, oldest first.
#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "RoomCommandSupport.h"

namespace qm::cli {

int runOpen(CommandContext& context) {
  const Room room = resolveRoom(context, context.argument(0));
  if (room.status != room_status::kFullyOffline) requireRelay(context);
  if (room.status != room_status::kFullyOffline) context.output().progress("Opening the room on the relay...");
  const Room opened = openRoom(context, room);

  StateHolders& holders = context.holders();
  const std::string own = holders.services().deviceIdOrUnknown();
  struct Shown {
    Entry entry;
    std::string text;
  };
  const std::vector<Shown> shown = context.run([](TimelineProvider& timeline, Room current) -> boost::asio::awaitable<std::vector<Shown>> {
    std::vector<Shown> out;
    const std::vector<Entry> entries = timeline.entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      std::string text = co_await timeline.displayText(*it, current);
      out.push_back({*it, std::move(text)});
    }
    co_return out;
  }(holders.timeline(), opened));
  const bool blocked = context.session().loop().call([&holders] { return holders.rooms().accessBlocked(); });

  Report report;
  addRoomFields(report, opened);
  report.add("access", "Access", blocked ? "not confirmed by the relay" : "granted");
  if (context.output().json()) {
    nlohmann::json entries = nlohmann::json::array();
    for (const Shown& item : shown) entries.push_back(entryJson(item.entry, item.text, item.entry.deviceId == own));
    report.add("entries", "Entries", std::move(entries));
  } else {
    report.add("entries", "Entries", static_cast<std::int64_t>(shown.size()));
    std::string lines;
    for (const Shown& item : shown) lines += "\n" + entryLine(item.entry, item.text, item.entry.deviceId == own);
    if (!lines.empty()) report.message("Timeline:" + lines);
  }
  context.output().result(report);
  return kExitOk;
}

}  // namespace qm::cli
