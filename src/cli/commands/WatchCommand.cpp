// watch ROOM [--for SECONDS] [--until TEXT]: opens the room and prints its entries, then every
// new entry, delivery change and room change as it happens, until SIGINT or SIGTERM, until
// SECONDS have passed, or until an entry with exactly TEXT has been shown. One line per event;
// with --json one JSON object per line.
#include <csignal>
#include <map>
#include <set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "RoomCommandSupport.h"
#include "util/TaskGroup.h"

namespace qm::cli {
namespace {

namespace asio = boost::asio;

// Follows the open timeline and the room's record and prints what changes. On the core loop.
class Watcher {
 public:
  // Cancelling the borrowed stop timer is how the watcher ends the watch; its display-text tasks
  // run on that timer's executor.
  Watcher(StateHolders& holders, Output& output, Room room, std::optional<std::string> until, asio::steady_timer& stop)
      : rooms_(holders.rooms()),
        timeline_(holders.timeline()),
        output_(output),
        room_(std::move(room)),
        own_(holders.services().deviceIdOrUnknown()),
        until_(std::move(until)),
        stop_(stop),
        tasks_(stop.get_executor()) {}
  // The spawned display-text tasks hold `this` through print, so they are cancelled before the
  // watcher goes.
  ~Watcher() { tasks_.cancelAll(); }

  // Room line first, then the entries already listed, then the listeners, so everything after this
  // arrives as events.
  void start() {
    emitRoom();
    scan();
    timelineListener_ = ListenerRegistration(timeline_, [this] { scan(); });
    roomsListener_ = ListenerRegistration(rooms_, [this] { emitRoomIfChanged(); });
  }

 private:
  void emitRoom() {
    nlohmann::json event{{"event", "room"}, {"room", roomJson(room_)}};
    line(event, "room " + room_.name + ": " + room_.status + (room_.peerId ? ", paired" : ", no peer"));
  }

  // A vanished room prints one room_removed line and stops the watch; gone_ keeps later
  // notifications from repeating it. Only a change of status, peer or key reference prints a room
  // line, so a rename alone prints nothing.
  void emitRoomIfChanged() {
    const std::optional<Room> now = rooms_.findRoom(room_.id);
    if (!now) {
      if (!gone_) {
        gone_ = true;
        line({{"event", "room_removed"}, {"id", room_.id}}, "room " + room_.name + " was removed");
        stop_.cancel();
      }
      return;
    }
    if (now->status == room_.status && now->peerId == room_.peerId && now->roomKeyRef == room_.roomKeyRef) return;
    room_ = *now;
    emitRoom();
  }

  // Walks the list in reverse so entries come oldest first. An unseen id is announced; a seen one
  // prints again only when it is this device's own entry and its delivery state changed, so other
  // devices' entries never print twice.
  void scan() {
    const std::vector<Entry> entries = timeline_.entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      const Entry& entry = *it;
      const auto known = states_.find(entry.id);
      if (known == states_.end()) {
        // Recorded before announce, so a rescan while the display text is still pending does not
        // announce the entry again.
        states_[entry.id] = deliveryState(entry);
        announce(entry);
      } else if (entry.deviceId == own_ && known->second != deliveryState(entry)) {
        known->second = deliveryState(entry);
        nlohmann::json event{{"event", "state"}, {"id", entry.id}, {"state", known->second}};
        line(event, "message " + entry.id + ": " + known->second);
      }
    }
  }

  void announce(const Entry& entry) {
    auto print = [this](Entry shown, std::string text) {
      const bool own = shown.deviceId == own_;
      nlohmann::json event = entryJson(shown, text, own);
      event["event"] = "entry";
      line(event, entryLine(shown, text, own));
      // The whole display text must equal --until exactly: "done" does not match "done!".
      if (until_ && text == *until_) stop_.cancel();
    };
    // Decrypted content prints at once; other entries wait for a task, so a later decrypted entry
    // can print before an earlier one.
    if (entry.decryptedContent) {
      print(entry, *entry.decryptedContent);
      return;
    }
    // The entry, the room and print are copied into the coroutine, so they outlive the vector that
    // scan is walking.
    tasks_.spawn([](TimelineProvider& timeline, Room room, Entry shown, decltype(print) done) -> asio::awaitable<void> {
      std::string text = co_await timeline.displayText(shown, room);
      done(shown, std::move(text));
    }(timeline_, room_, entry, print), "watch: display text");
  }

  void line(const nlohmann::json& event, const std::string& text) {
    if (output_.json()) output_.line(event.dump());
    else output_.line(text);
  }

  RoomProvider& rooms_;
  TimelineProvider& timeline_;
  Output& output_;
  Room room_;
  std::string own_;
  std::optional<std::string> until_;
  asio::steady_timer& stop_;
  TaskGroup tasks_;
  // Holds every id announced so far; scan uses it both to skip known entries and to compare
  // delivery states.
  std::map<std::string, std::string> states_;  // entry id -> delivery state shown
  bool gone_ = false;
  // Declared last, so they are destroyed before the members their callbacks use.
  ListenerRegistration timelineListener_;
  ListenerRegistration roomsListener_;
};

asio::awaitable<void> watchUntilStopped(StateHolders& holders, Output& output, Room room,
                                        std::optional<Millis> duration, std::optional<std::string> until) {
  auto executor = co_await asio::this_coro::executor;
  // A deadline at the clock's maximum makes the wait end only through cancellation unless --for
  // sets a deadline.
  asio::steady_timer stop(executor, std::chrono::steady_clock::time_point::max());
  if (duration) stop.expires_after(*duration);
  asio::signal_set signals(executor, SIGINT, SIGTERM);
  // Any error, including the operation_aborted from the cancel below, leaves the timer alone.
  signals.async_wait([&stop](const boost::system::error_code& error, int) {
    if (!error) stop.cancel();
  });
  Watcher watcher(holders, output, std::move(room), std::move(until), stop);
  watcher.start();
  // as_tuple turns cancellation into a returned error, so a signal, the room's removal or --until
  // ends the wait the same way the deadline does, without throwing.
  co_await stop.async_wait(asio::as_tuple(asio::use_awaitable));
  // The handler holds a reference to the timer on this frame, so it must not fire after the frame
  // ends.
  signals.cancel();
}

}  // namespace

int runWatch(CommandContext& context) {
  std::optional<Millis> duration;
  if (const auto seconds = context.invocation().value("--for")) {
    try {
      std::size_t used = 0;
      const double value = std::stod(*seconds, &used);
      // The whole string must be a number above zero and at most a year: "1.5" gives 1500 ms,
      // "10s" fails on `used`, "0" fails the range, and NaN fails `!(value > 0)`.
      if (used != seconds->size() || !(value > 0) || value > 86400 * 365) throw std::invalid_argument("range");
      duration = Millis(static_cast<std::int64_t>(value * 1000));
    } catch (const std::exception&) {
      throw usageError("--for needs a number of seconds", usageLine(*context.invocation().command));
    }
  }
  const Room room = resolveRoom(context, context.argument(0));
  if (room.status != room_status::kFullyOffline) requireRelay(context);
  if (room.status != room_status::kFullyOffline) context.output().progress("Opening the room on the relay...");
  const Room opened = openRoom(context, room);
  context.output().progress("Watching " + opened.name + " (Ctrl-C to stop)...");
  // Blocks until the watch stops, and every way of stopping exits with kExitOk.
  context.run(watchUntilStopped(context.holders(), context.output(), opened, duration, context.invocation().value("--until")));
  return kExitOk;
}

}  // namespace qm::cli
