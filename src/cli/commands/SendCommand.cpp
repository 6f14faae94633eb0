// send ROOM TEXT: the composer. The message is listed, sealed, stored and handed to the engine;
// the command waits until the relay has it (or refused it), or, for a local room or in offline
// mode, until it is stored. A room with too many unsent messages refuses new ones.
#include <boost/asio/steady_timer.hpp>

#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "RoomCommandSupport.h"
#include "util/WaitUntil.h"
#include "util/WithTimeout.h"

namespace qm::cli {
namespace {

namespace asio = boost::asio;

struct Sent {
  std::optional<Entry> entry;  // as listed at the end; none when it was dropped
  bool timedOut = false;
};

// Until the entry is stored (it has left the pending list) and, when `relay`, until the engine
// has settled its push (sent or failed).
asio::awaitable<Sent> waitForSettled(TimelineProvider& timeline, std::string id, bool relay, Millis limit) {
  const auto listed = [&timeline, &id]() -> std::optional<Entry> {
    for (const Entry& entry : timeline.entries()) {
      if (entry.id == id) return entry;
    }
    return std::nullopt;
  };
  const auto settled = [&]() {
    const std::optional<Entry> entry = listed();
    if (!entry) return !timeline.pendingEntries().contains(id);  // dropped by a failed send
    if (timeline.pendingEntries().contains(id)) return false;
    return !relay || entry->syncState >= sync_state::kOnRelay;
  };
  Sent result;
  try {
    co_await withTimeout(waitUntil(timeline, settled), limit);
  } catch (const TimeoutError&) {
    result.timedOut = true;
  }
  result.entry = listed();
  co_return result;
}

}  // namespace

int runSend(CommandContext& context) {
  const Room room = resolveRoom(context, context.argument(0));
  const std::string& text = context.argument(1);
  if (text.empty()) throw usageError("A message needs a text.", usageLine(*context.invocation().command));
  const bool local = room.status == room_status::kFullyOffline;
  const bool offline = !local && relayBlocked(context);
  if (!local && !offline) requireRelay(context);

  StateHolders& holders = context.holders();
  TimelineProvider& timeline = holders.timeline();
  std::optional<Entry> entry;
  try {
    entry = context.run([](TimelineProvider& holder, Room target, std::string message) -> asio::awaitable<std::optional<Entry>> {
      if (holder.currentRoomId() != target.id) holder.openRoom(target.id);
      co_await holder.showRoom(target.id);
      co_return co_await holder.send(target, std::move(message));
    }(timeline, room, text));
  } catch (const OfflineLimitReached& e) {
    throw CliError("offline_limit", e.what());
  }
  if (!entry) throw CliError("not_ready", "The installation is not ready to send.");

  const bool relay = !local && !offline;
  if (relay) context.output().progress("Sending to the relay...");
  const Millis limit = holders.services().environment().timings.relayCallLimit * 2;
  const Sent sent = context.run(waitForSettled(timeline, entry->id, relay, limit));
  if (!sent.entry) throw CliError("send_failed", "The message could not be stored.");

  Report report;
  if (local) report.message("Stored in the local room.");
  else if (offline) report.message("Offline mode: the message waits on this device until the network is back.");
  else if (sent.entry->syncState == sync_state::kFailed) report.message("The relay did not take the message.");
  else if (sent.timedOut) report.message("The relay has not confirmed the message yet; it stays queued.");
  else report.message("Sent.");
  report.add("id", "Message", sent.entry->id)
      .add("room_id", "Room", room.id)
      .add("state", "State", deliveryState(*sent.entry))
      .add("created_at", "Time", formatEntryTime(sent.entry->createdAt));
  context.output().result(report);
  return sent.entry->syncState == sync_state::kFailed ? kExitFailure : kExitOk;
}

}  // namespace qm::cli
