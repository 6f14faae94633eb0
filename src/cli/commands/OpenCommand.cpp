// open ROOM: opens a room as the chat screen does (access check and relay channel for a relay
// room) and shows its newest entries, oldest first. A relay room is shown once the pull that
// opening starts has ended, so what the peer sent meanwhile is listed.
#include <algorithm>

#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "RoomCommandSupport.h"
#include "sync/WaitForPull.h"
#include "util/WithTimeout.h"

namespace qm::cli {
namespace {

// The room's newest entries as the vault holds them after the pull (newest first); the open
// timeline's own list when there is nothing to pull. Sets `stale` when the relay did not finish
// in time.
boost::asio::awaitable<std::vector<Entry>> entriesToShow(StateHolders& holders, Room room, bool relay, Millis limit,
                                                         bool& stale) {
  SyncEngine* engine = holders.services().engine();
  if (!relay || engine == nullptr) co_return holders.timeline().entries();
  try {
    auto pulled = waitForPullPass(*engine, room.id);
    co_await withTimeout(std::move(pulled), limit);
  } catch (const TimeoutError&) {
    stale = true;
  }
  std::vector<Entry> latest = co_await holders.services().database().getLatestEntries(room.id);
  std::sort(latest.begin(), latest.end(), timelineBefore);
  // Shown means read: the peer learns it before the command ends, as from the chat screen.
  co_await engine->sendReceipts(room.id);
  co_return latest;
}

}  // namespace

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
  const bool relay = room.status != room_status::kFullyOffline;
  const Millis limit = holders.services().environment().timings.relayCallLimit;
  bool stale = false;
  const std::vector<Entry> listed = context.run(entriesToShow(holders, opened, relay, limit, stale));
  if (stale) context.output().progress("The relay has not answered in time; showing what this device holds.");
  const std::vector<Shown> shown = context.run([](TimelineProvider& timeline, Room current,
                                                  std::vector<Entry> entries) -> boost::asio::awaitable<std::vector<Shown>> {
    std::vector<Shown> out;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      std::string text = co_await timeline.displayText(*it, current);
      out.push_back({*it, std::move(text)});
    }
    co_return out;
  }(holders.timeline(), opened, listed));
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
