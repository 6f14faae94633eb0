/*
 * Bridges the open room's timeline to TimelineState. The timeline listener posts a fresh snapshot
 * on each notification, and the two UI actions are posted onto the loop to run as tasks in tasks_.
 * Sending needs the room record, which roomOf finds in the room registry. Text requests are
 * deduplicated by entry id in textRequests_ until the timeline has produced the text.
 */
#include "bridge/adapters/TimelineAdapter.h"

#include <algorithm>

#include "bridge/QtText.h"
#include "bridge/RecordItems.h"
#include "util/Log.h"

namespace qm::ui {
namespace asio = boost::asio;

std::shared_ptr<TimelineAdapter> TimelineAdapter::create(std::shared_ptr<TimelineProvider> timeline,
                                                         std::shared_ptr<RoomProvider> rooms, TimelineState& target,
                                                         asio::any_io_executor loop) {
  std::shared_ptr<TimelineAdapter> adapter(
      new TimelineAdapter(std::move(timeline), std::move(rooms), target, std::move(loop)));
  // The first snapshot goes through post_ directly, the same path the listener uses.
  adapter->post_.post(snapshotOf(*adapter->timeline_));
  return adapter;
}

TimelineAdapter::TimelineAdapter(std::shared_ptr<TimelineProvider> timeline, std::shared_ptr<RoomProvider> rooms,
                                 TimelineState& target, asio::any_io_executor loop)
    : timeline_(std::move(timeline)),
      rooms_(std::move(rooms)),
      loop_(loop),
      post_(target, [&target](const TimelineSnapshot& snapshot) { target.apply(snapshot); }),
      tasks_(loop),
      timelineListener_(*timeline_, [this] { post_.post(snapshotOf(*timeline_)); }) {}

TimelineAdapter::~TimelineAdapter() { tasks_.cancelAll(); }

// A timeline with no current room gives an empty roomId. The own device id falls back to "unknown"
// when the bindings have none, and each entry is built with the text the timeline has cached for
// its id.
TimelineSnapshot TimelineAdapter::snapshotOf(const TimelineProvider& timeline) {
  TimelineSnapshot snapshot;
  snapshot.roomId = qtText(timeline.currentRoomId().value_or(std::string()));
  const std::string ownDevice = timeline.bindings().deviceId.value_or("unknown");
  snapshot.entries.reserve(static_cast<qsizetype>(timeline.entries().size()));
  for (const Entry& entry : timeline.entries()) {
    snapshot.entries.append(entryItemFrom(entry, ownDevice, timeline.cachedText(entry.id)));
  }
  snapshot.loaded = timeline.loaded();
  snapshot.offlineLocked = timeline.offlineLocked();
  return snapshot;
}

// Prefers the active room's record and otherwise searches the registry; an empty result means the
// room is not listed.
std::optional<Room> TimelineAdapter::roomOf(const std::string& roomId) const {
  const std::optional<Room>& active = rooms_->activeRoom();
  if (active && active->id == roomId) return active;
  return rooms_->findRoom(roomId);
}

void TimelineAdapter::send(const QString& roomId, const QString& text) {
  onLoop([roomId = coreText(roomId), text = coreText(text)](TimelineAdapter& self) {
    // The room is looked up on the loop when the action runs; an unknown room is logged and the
    // message dropped.
    std::optional<Room> room = self.roomOf(roomId);
    if (!room) {
      log::debug("TimelineProvider: send to a room that is not listed");
      return;
    }
    self.tasks_.spawn(
        [](std::shared_ptr<TimelineProvider> timeline, Room target, std::string message) -> asio::awaitable<void> {
          try {
            (void)co_await timeline->send(std::move(target), std::move(message));
          } catch (const OfflineLimitReached&) {
            // The composer is locked by the timeline's offlineLocked flag; nothing more to say.
            log::debug("TimelineProvider: " + std::string(kOfflineLimitMessage));
          }
        }(self.timeline_, std::move(*room), text),
        "TimelineProvider: send");
  });
}

void TimelineAdapter::requestText(const QString& entryId) {
  onLoop([id = coreText(entryId)](TimelineAdapter& self) {
    const std::vector<Entry>& entries = self.timeline_->entries();
    const auto found = std::find_if(entries.begin(), entries.end(), [&id](const Entry& entry) { return entry.id == id; });
    // An id missing from the current entries, or one already being produced, is ignored, because
    // insert returns false for a duplicate. Example: two redraws asking for e1 spawn one task.
    if (found == entries.end() || !self.textRequests_.insert(id).second) return;
    // The entry is copied into the task, so later changes to the timeline's entries do not affect
    // it.
    self.tasks_.spawn(self.produceText(*found, self.roomOf(found->roomId)), "TimelineProvider: display text");
  });
}

// After the await the request is cleared through a weak pointer, since the adapter may be gone by
// then. Once it is cleared, a later request for the same entry spawns again.
asio::awaitable<void> TimelineAdapter::produceText(Entry entry, std::optional<Room> room) {
  std::weak_ptr<TimelineAdapter> weak = weak_from_this();
  auto timeline = timeline_;
  const std::string id = entry.id;
  // The text reaches the screen with the timeline's next snapshot (it caches what it produced).
  (void)co_await timeline->displayText(std::move(entry), std::move(room));
  if (auto self = weak.lock()) self->textRequests_.erase(id);
}

}  // namespace qm::ui
