/*
 * Bridges the room registry to RoomsState. A listener on the registry republishes a full snapshot
 * after each change. Each UI action is posted onto the core loop and runs as a task in tasks_;
 * remove, kick and reorder post their outcome back with postToUi. Opening is the one action
 * tracked across calls: openRoom records pendingOpen_, and whichever comes first reports it
 * processed, either publish() seeing that room active or open() ending, after which the other
 * finds pendingOpen_ cleared. The coroutines copy the shared handles and the target pointer before
 * their first suspension, and open() reaches the adapter after its await only through a weak
 * pointer.
 */
#include "bridge/adapters/RoomsAdapter.h"

#include "bridge/QtText.h"
#include "bridge/RecordItems.h"
#include "util/Log.h"

namespace qm::ui {
namespace asio = boost::asio;

// The constructor is private, so the object is built with new into a shared_ptr; onLoop and open()
// need weak_from_this to work. The first snapshot is published at once, so the UI does not wait
// for the registry's first change.
std::shared_ptr<RoomsAdapter> RoomsAdapter::create(StateHolders& holders, RoomsState& target,
                                                   asio::any_io_executor loop) {
  std::shared_ptr<RoomsAdapter> adapter(new RoomsAdapter(holders, target, std::move(loop)));
  adapter->publish();
  return adapter;
}

// roomsListener_ is the last member, so it is registered only after every other member,
// pendingOpen_ included, is built; a notification can then call publish() on a complete object.
RoomsAdapter::RoomsAdapter(StateHolders& holders, RoomsState& target, asio::any_io_executor loop)
    : services_(holders.servicesHandle()),
      rooms_(holders.roomsHandle()),
      timeline_(holders.timelineHandle()),
      reset_(holders.roomResetHandle()),
      network_(holders.network()),
      target_(target),
      loop_(loop),
      post_(target, [&target](const RoomsSnapshot& snapshot) { target.apply(snapshot); }),
      tasks_(loop),
      roomsListener_(*rooms_, [this] { publish(); }) {}

// Cancels the room actions still running; the coroutines hold their own copies of the handles, and
// open() re-enters the adapter only through its weak pointer.
RoomsAdapter::~RoomsAdapter() { tasks_.cancelAll(); }

// Copies the whole registry state into plain Qt values; it is static and reads nothing of the
// adapter. The ids of the rooms being kicked and deleted are inserted one by one, converted to
// QString.
RoomsSnapshot RoomsAdapter::snapshotOf(const RoomProvider& rooms) {
  RoomsSnapshot snapshot;
  snapshot.rooms.reserve(static_cast<qsizetype>(rooms.rooms().size()));
  for (const Room& room : rooms.rooms()) snapshot.rooms.append(roomItemFrom(room));
  // activeRoom stays unset in the snapshot when the registry has no active room.
  if (rooms.activeRoom()) snapshot.activeRoom = roomItemFrom(*rooms.activeRoom());
  snapshot.loaded = rooms.loaded();
  snapshot.creating = rooms.creating();
  snapshot.opening = rooms.opening();
  snapshot.accessBlocked = rooms.accessBlocked();
  for (const std::string& id : rooms.kickingRooms()) snapshot.kickingRooms.insert(qtText(id));
  for (const std::string& id : rooms.deletingRooms()) snapshot.deletingRooms.insert(qtText(id));
  return snapshot;
}

// Posts the snapshot before settling a pending opening, so the UI receives the snapshot with the
// room active before the report that its opening was processed; both go to the same target in
// posting order.
void RoomsAdapter::publish() {
  post_.post(snapshotOf(*rooms_));
  // The registry makes the room active as soon as it starts opening it, before it verifies
  // access: the chat screen need not wait for the relay. A room it does not find is reported
  // when the opening ends.
  const std::optional<Room>& active = rooms_->activeRoom();
  // Example: openRoom("r1") sets pendingOpen_ to r1; when the registry notifies with r1 active,
  // this reports it and clears pendingOpen_, so open() later finds a different value and reports
  // nothing.
  if (!pendingOpen_.empty() && active && active->id == pendingOpen_) reportOpenProcessed();
}

void RoomsAdapter::reportOpenProcessed() {
  if (pendingOpen_.empty()) return;
  // std::exchange empties pendingOpen_ in the same step, so each opening is reported once even
  // though both publish() and open() call here.
  const QString roomId = qtText(std::exchange(pendingOpen_, {}));
  // The lambda captures a raw pointer to the target and the id by value, not this, because it runs
  // later on the UI thread.
  RoomsState* target = &target_;
  postToUi(target_, [target, roomId] { target->reportOpenProcessed(roomId); });
}

void RoomsAdapter::openRoom(const QString& roomId) {
  // The id is converted on the UI thread. On the loop, the opening is recorded as pending before
  // the task is spawned, so a registry notification during selectRoom can already report it.
  onLoop([id = coreText(roomId)](RoomsAdapter& self) {
    self.pendingOpen_ = id;
    self.tasks_.spawn(self.open(id), "RoomProvider: open room");
  });
}

// Switches the timeline first, then awaits the registry's selection. A failure is held back so
// that the pending opening is reported even when selectRoom throws; the error is rethrown only
// afterwards.
asio::awaitable<void> RoomsAdapter::open(std::string roomId) {
  std::weak_ptr<RoomsAdapter> weak = weak_from_this();
  auto rooms = rooms_;
  auto timeline = timeline_;
  timeline->openRoom(roomId);
  std::exception_ptr failure;
  try {
    co_await rooms->selectRoom(roomId);
  } catch (...) {
    failure = std::current_exception();
  }
  // Without its services the registry returns at once, having taken nothing up.
  if (auto self = weak.lock(); self && self->pendingOpen_ == roomId) self->reportOpenProcessed();
  if (failure) std::rethrow_exception(failure);
  const std::optional<Room>& active = rooms->activeRoom();
  // The timeline loads the room only if it is still the active one after selection, so an opening
  // overtaken by another leaves the timeline alone.
  if (active && active->id == roomId) co_await timeline->showRoom(roomId);
}

void RoomsAdapter::createRoom(const QString& name, bool localOnly) {
  onLoop([name = coreText(name), localOnly](RoomsAdapter& self) {
    // The registry handle, name and flag are passed as arguments of the captureless coroutine
    // lambda, so they are copied into its frame and outlive the temporary lambda. The registry's
    // result is discarded.
    self.tasks_.spawn(
        [](std::shared_ptr<RoomProvider> rooms, std::string roomName, bool local) -> asio::awaitable<void> {
          (void)co_await rooms->createRoom(std::move(roomName), local);
        }(self.rooms_, name, localOnly),
        "RoomProvider: create room");
  });
}

void RoomsAdapter::removeRoom(const QString& roomId) {
  onLoop([id = coreText(roomId)](RoomsAdapter& self) { self.tasks_.spawn(self.remove(id), "RoomProvider: remove room"); });
}

// Whether the room was active is noted before the await, so the check describes the state the
// removal started from. Example: successfully removing the active room r1 clears the timeline,
// while removing an inactive r2 leaves it alone.
asio::awaitable<void> RoomsAdapter::remove(std::string roomId) {
  auto rooms = rooms_;
  auto timeline = timeline_;
  RoomsState* target = &target_;
  const bool wasActive = rooms->activeRoom() && rooms->activeRoom()->id == roomId;
  bool removed = false;
  try {
    removed = co_await rooms->removeRoom(roomId);
  } catch (const std::exception& e) {
    log::debug(std::string("RoomProvider: remove room failed: ") + e.what());
  }
  if (removed && wasActive) timeline->openRoom(std::nullopt);
  // The outcome is always reported: false both for a refusal and for a std::exception, which is
  // only logged.
  postToUi(*target, [target, id = qtText(roomId), removed] { target->reportRemoved(id, removed); });
}

void RoomsAdapter::setActiveRoomColors(std::optional<std::uint32_t> sender, std::optional<std::uint32_t> receiver) {
  // Widens the optional 32-bit ARGB values to int64 for the registry, and an absent colour stays
  // absent. Example: 0xFF00FF00 becomes 4278255360, not a negative number.
  const auto stored = [](std::optional<std::uint32_t> argb) -> std::optional<std::int64_t> {
    if (!argb) return std::nullopt;
    return static_cast<std::int64_t>(*argb);
  };
  onLoop([sender = stored(sender), receiver = stored(receiver)](RoomsAdapter& self) {
    self.tasks_.spawn(self.rooms_->setActiveRoomColors(sender, receiver), "RoomProvider: room colours");
  });
}

void RoomsAdapter::kickPeer() {
  onLoop([](RoomsAdapter& self) { self.tasks_.spawn(self.kick(), "RoomReset: kick"); });
}

asio::awaitable<void> RoomsAdapter::kick() {
  auto reset = reset_;
  auto services = services_;
  RoomsState* target = &target_;
  // The sync state and the network block are read before the await and passed to the reset. A null
  // network_ counts as not blocked.
  const SyncConnectionState state = services->sync().state();
  const bool blocked = network_ != nullptr && network_->isNetworkBlocked();
  bool kicked = false;
  try {
    kicked = co_await reset->kickPeer(state, blocked);
  } catch (const std::exception& e) {
    log::debug(std::string("RoomReset: kick failed: ") + e.what());
  }
  // A std::exception thrown by the reset is logged and reported as not kicked.
  postToUi(*target, [target, kicked] { target->reportKicked(kicked); });
}

void RoomsAdapter::loadRooms() {
  // The registry loads by itself; nothing here reports back, and the UI sees the result in later
  // snapshots.
  onLoop([](RoomsAdapter& self) { self.tasks_.spawn(self.rooms_->loadRooms(), "RoomProvider: load rooms"); });
}

void RoomsAdapter::reorderRooms(const QStringList& roomIds) {
  // Converts the ids on the UI thread, keeping the order of roomIds, which is the order handed to
  // the registry.
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(roomIds.size()));
  for (const QString& id : roomIds) ids.push_back(coreText(id));
  onLoop([ids = std::move(ids)](RoomsAdapter& self) mutable {
    self.tasks_.spawn(self.reorder(std::move(ids)), "RoomProvider: reorder rooms");
  });
}

asio::awaitable<void> RoomsAdapter::reorder(std::vector<std::string> ids) {
  auto rooms = rooms_;
  RoomsState* target = &target_;
  // saved becomes true only when reorderRooms returns without throwing; a std::exception is logged
  // and reported as false.
  bool saved = false;
  try {
    co_await rooms->reorderRooms(std::move(ids));
    saved = true;
  } catch (const std::exception& e) {
    log::debug(std::string("RoomProvider: reorder failed: ") + e.what());
  }
  postToUi(*target, [target, saved] { target->reportReordered(saved); });
}

}  // namespace qm::ui
