/*
 * Keeps the room list, the active room and the composer-blocking flags for the screens, and drives
 * the vault, sync service and engine to open, create, reorder and remove rooms. Services arrive
 * through bindServices; each operation first checks the bindings it needs and returns early
 * without them. Long operations are coroutines on the core loop that hold a shared_ptr to the
 * provider across their waits. Work that is not awaited goes through the TaskGroup, which the
 * destructor and stop() cancel. Each state change ends with notify() so that observers re-read the
 * getters.
 */
#include "rooms/RoomProvider.h"

#include <algorithm>
#include <exception>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "crypto/RoomKeyring.h"
#include "util/Log.h"
#include "util/Spawn.h"
#include "util/Uuid.h"
#include "util/WithTimeout.h"

namespace qm {
namespace {

namespace asio = boost::asio;

const Logger kRoomProviderLog{"RoomProvider: "};

// Suspends the calling coroutine for `duration` on its own executor without blocking the loop.
asio::awaitable<void> pause(Millis duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

// The constructor is private so that every instance is owned by a shared_ptr, which
// shared_from_this and weak_from_this in the coroutines and timer callbacks require.
std::shared_ptr<RoomProvider> RoomProvider::create(Setup setup) {
  return std::shared_ptr<RoomProvider>(new RoomProvider(std::move(setup)));
}

RoomProvider::RoomProvider(Setup setup)
    : setup_(std::move(setup)), reloadTimer_(setup_.executor), tasks_(setup_.executor) {}

// Cancels spawned work so that no task resumes against a destroyed provider.
RoomProvider::~RoomProvider() { tasks_.cancelAll(); }

// Binds only with an initialized container that has an engine. newDatabase is computed before
// bindings_ is overwritten; binding again with the same database renews the subscription but skips
// the reload.
void RoomProvider::bindServices(Bindings next) {
  if (!next.initialized || next.engine == nullptr) return;
  const bool newDatabase = next.database != bindings_.database;
  bindings_ = std::move(next);
  eventSubscription_ = bindings_.engine->events().subscribe([this](const SyncEvent& event) { onEvent(event); });
  if (newDatabase && bindings_.database) {
    auto self = shared_from_this();
    // The holder is passed as an argument so that the coroutine frame owns it; a lambda capture
    // would not outlive the lambda object.
    spawn([](std::shared_ptr<RoomProvider> holder) -> asio::awaitable<void> {
      co_await holder->loadRooms(true);
    }(self), "RoomProvider: start-up load");
  }
}

bool RoomProvider::ready() const { return bindings_.initialized && bindings_.engine != nullptr; }

std::string RoomProvider::deviceIdOrUnknown() const { return bindings_.deviceId.value_or("unknown"); }

void RoomProvider::spawn(asio::awaitable<void> op, std::string what) { tasks_.spawn(std::move(op), std::move(what)); }

bool RoomProvider::isKickInProgress() const {
  return activeRoom_ && kickingRooms_.contains(activeRoom_->id);
}

std::optional<Room> RoomProvider::findRoom(const std::string& roomId) const {
  const auto it = std::find_if(rooms_.begin(), rooms_.end(), [&](const Room& room) { return room.id == roomId; });
  if (it == rooms_.end()) return std::nullopt;
  return *it;
}

// ---- list

asio::awaitable<void> RoomProvider::loadRooms(bool /*isStartup*/) {
  // An exception from getRooms leaves rooms_, activeRoom_ and loaded_ untouched.
  if (!bindings_.database) co_return;
  std::vector<Room> fresh = co_await bindings_.database->getRooms();
  rooms_ = std::move(fresh);
  if (activeRoom_) {
    // The active room takes the fresh record, so changes such as new colours or status show up in
    // the chat screen.
    if (auto current = findRoom(activeRoom_->id)) {
      activeRoom_ = std::move(current);
    } else if (!activeRoom_->roomKeyRef.starts_with(kPendingKeyRefPrefix)) {
      // A joined room waiting for its key bundle is not in the vault yet and stays open.
      activeRoom_.reset();
    }
  }
  loaded_ = true;
  notify();
}

// The callback keeps only a weak pointer, so a pending reload neither keeps the provider alive nor
// runs after it is gone. Each arm call restarts the debounce, so a burst of events makes one load.
void RoomProvider::scheduleReload() {
  std::weak_ptr<RoomProvider> weak = weak_from_this();
  reloadTimer_.arm(setup_.timings.roomReloadDebounce, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->spawn([](std::shared_ptr<RoomProvider> holder) -> asio::awaitable<void> {
      co_await holder->loadRooms();
    }(self), "RoomProvider: debounced reload");
  });
}

// Only ids are compared: passing a newer record of the same room is ignored and does not notify,
// which is what replaceActiveRoom is for.
void RoomProvider::setActiveRoom(std::optional<Room> room) {
  const std::optional<std::string> current = activeRoom_ ? std::optional(activeRoom_->id) : std::nullopt;
  const std::optional<std::string> wanted = room ? std::optional(room->id) : std::nullopt;
  if (current == wanted) return;
  activeRoom_ = std::move(room);
  notify();
}

void RoomProvider::replaceActiveRoom(Room room) {
  if (!activeRoom_ || activeRoom_->id != room.id) return;
  activeRoom_ = std::move(room);
  notify();
}

void RoomProvider::markKicking(const std::string& roomId, bool on) {
  if (on) kickingRooms_.insert(roomId);
  else kickingRooms_.erase(roomId);
  notify();
}

// Leaves kickingRooms_, deletingRooms_ and loaded_ as they are, and drops the engine subscription
// until the next bindServices.
void RoomProvider::reset() {
  reloadTimer_.cancel();
  eventSubscription_.reset();
  rooms_.clear();
  activeRoom_.reset();
  opening_ = false;
  accessBlocked_ = false;
  creating_ = false;
  notify();
}

void RoomProvider::stop() {
  reloadTimer_.cancel();
  eventSubscription_.reset();
  tasks_.cancelAll();
}

// ---- opening and access

asio::awaitable<bool> RoomProvider::joinRelayRoom(const Room& room) {
  co_return co_await bindings_.sync->connect(room.id, deviceIdOrUnknown(), room.participantId, room.relaySecret);
}

// A second call for the room that is already opening returns at once, so repeated taps start one
// open.
asio::awaitable<void> RoomProvider::selectRoom(std::string roomId) {
  if (!bindings_.deviceId || !bindings_.sync) co_return;
  if (opening_ && activeRoom_ && activeRoom_->id == roomId) co_return;
  auto self = shared_from_this();  // the holder outlives the waits below

  const std::optional<Room> found = findRoom(roomId);
  // Leaving the old relay room is spawned rather than awaited so that the open does not wait on
  // it. If the id is not in the list, activeRoom_ stays on the previous room, the later id checks
  // fail, and only the flags change.
  if (!activeRoom_ || activeRoom_->id != roomId) {
    SyncService* sync = bindings_.sync;
    spawn([](SyncService* service) -> asio::awaitable<void> { co_await service->leaveRoom(); }(sync),
          "RoomProvider: leave the previous relay room");
    if (found) activeRoom_ = found;
  }
  opening_ = true;
  accessBlocked_ = true;
  notify();

  std::exception_ptr failure;
  try {
    // Every later step re-checks activeRoom_ because another selectRoom, a kick or a removal may
    // change it during these waits.
    co_await pause(setup_.timings.openRoomSettle);
    if (SyncEngine* engine = bindings_.engine) {
      engine->markKicking(roomId, false);
      engine->markTransitioning(roomId, false);
      engine->forgetPulled(roomId);
    }
    const std::optional<Room> opened =
        activeRoom_ && activeRoom_->id == roomId ? activeRoom_ : std::optional<Room>{};
    if (opened && opened->isDemo) {
      co_await bindings_.database->setLastOpened(roomId, setup_.clock->now());
    } else if (opened) {
      const bool fullyOffline = opened->status == room_status::kFullyOffline;
      // verifyAccess may remove the room (activeRoom_ reset) or the user may switch rooms
      // meanwhile, hence stillActive.
      if (!fullyOffline) co_await verifyAccess(roomId, opened->relaySecret);
      const bool stillActive = activeRoom_ && activeRoom_->id == roomId && !activeRoom_->isDemo;
      if (stillActive && fullyOffline) {
        co_await bindings_.database->setLastOpened(roomId, setup_.clock->now());
      } else if (stillActive) {
        accessBlocked_ = true;
        notify();
        const Room target = *activeRoom_;
        bool joined = false;
        try {
          // A time-out counts as a failed join. setLastOpened and the engine sync run only after a
          // successful join.
          joined = co_await withTimeout(joinRelayRoom(target), setup_.timings.accessCheckLimit);
        } catch (const TimeoutError&) {
          joined = false;
        }
        if (joined) {
          if (SyncEngine* engine = bindings_.engine) {
            spawn([](SyncEngine* e, std::string id) -> asio::awaitable<void> { co_await e->syncRoom(id); }(engine, roomId),
                  "RoomProvider: sync of the opened room");
          }
          co_await bindings_.database->setLastOpened(roomId, setup_.clock->now());
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  opening_ = false;
  // Lowered only if this room is still the active one, so a run that was superseded does not
  // unblock the composer of a newer selection.
  if (activeRoom_ && activeRoom_->id == roomId) accessBlocked_ = false;
  notify();
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> RoomProvider::verifyAccess(std::string roomId, std::optional<std::string> relaySecret) {
  if (!bindings_.sync) co_return;
  auto self = shared_from_this();
  const std::optional<Room> room = findRoom(roomId);
  // Local-only rooms have no relay to ask, so access is granted at once.
  if (room && room->status == room_status::kFullyOffline) {
    accessBlocked_ = false;
    notify();
    co_return;
  }
  accessBlocked_ = true;
  notify();

  std::string answer;
  try {
    answer = co_await bindings_.sync->checkAccess(roomId, deviceIdOrUnknown(), relaySecret);
  } catch (const std::exception& e) {
    // Until the relay confirms the room, the composer stays blocked.
    kRoomProviderLog("access check failed for " + roomId + ": " + e.what());
    // accessBlocked_ stays raised here.
    co_return;
  }
  // An empty answer is treated as "unauthorized".
  if (answer.empty()) answer = "unauthorized";

  if (answer == "unauthorized") {
    SyncEngine* engine = bindings_.engine;
    // While the engine is kicking or transitioning the room, an "unauthorized" answer is ignored
    // and the composer stays blocked.
    if (engine && (engine->isTransitioning(roomId) || engine->isKicking(roomId))) co_return;
    const UtcTime now = bindings_.clock ? bindings_.clock->now() : setup_.clock->now();
    // With kickImmunity at 120 s, a room last kicked 30 s ago gets access back instead of being
    // removed; at 130 s it is removed. The relay-corrected clock is used when bound, the local one
    // otherwise.
    if (room && room->lastKickAt && now - *room->lastKickAt < setup_.timings.kickImmunity) {
      accessBlocked_ = false;
      notify();
      co_return;
    }
    // skipRelay is set because the relay already refuses this device.
    co_await removeRoom(roomId, true);
    co_return;
  }
  // "revoked" and "alone" leave the room for the user to remove; anything else is access.
  accessBlocked_ = false;
  notify();
}

// ---- creation

asio::awaitable<std::optional<Room>> RoomProvider::createRoom(std::string name, bool localOnly) {
  // createError_ is set without notify on this path; a caller reads it from createError() after
  // the null result.
  if (!bindings_.deviceId || !bindings_.database || !bindings_.crypto || !bindings_.clock || !bindings_.sync) {
    createError_ = "The application is not ready yet.";
    co_return std::nullopt;
  }
  auto self = shared_from_this();
  creating_ = true;
  createError_.reset();
  notify();
  // `stored` is an out-parameter so that a room already saved in the vault survives a later
  // exception in runCreateRoom.
  std::optional<Room> stored;
  try {
    co_await runCreateRoom(std::move(name), localOnly, stored);
  } catch (const std::exception& e) {
    kRoomProviderLog(std::string("Failed to create room: ") + e.what());
    createError_ = e.what();
  }
  if (createError_ && stored) {
    // The room is in the vault although its relay steps failed (opening it publishes and joins
    // it later): list it, so that the list does not hide what the vault holds.
    try {
      co_await loadRooms();
    } catch (const std::exception& e) {
      kRoomProviderLog(std::string("reload after a failed creation failed: ") + e.what());
    }
  }
  creating_ = false;
  notify();
  co_return stored;
}

asio::awaitable<void> RoomProvider::runCreateRoom(std::string name, bool localOnly, std::optional<Room>& stored) {
  Room room;
  room.id = newUuidV4();
  room.name = std::move(name);
  if (localOnly) {
    // Local-only rooms take their time from the local clock; relay rooms take it from the
    // relay-corrected clock.
    room.createdAt = setup_.clock->now();
    room.isPublished = false;
    room.status = std::string(room_status::kFullyOffline);
  } else {
    room.createdAt = bindings_.clock->now();
    room.isPublished = true;
    room.status = std::string(room_status::kOffline);
  }
  RoomKeyring keyring(*bindings_.database, *bindings_.crypto);
  // The key is created before the room is saved, so the room row never exists without a keyRef.
  // `stored` is set only after both saveRoom and addRoomKey, so an earlier failure returns
  // nothing.
  const NewRoomKey key = co_await keyring.createRoomKey(room.id);
  room.roomKeyRef = key.keyRef;
  room.relaySecret = key.relaySecret;
  room.participantId = newUuidV4();
  room.lastSyncCursor = "0";
  room.nextLocalSeq = 1;
  room.lastRemoteSeq = 0;
  room.sortOrder = 0;
  room.isDemo = false;
  co_await bindings_.database->saveRoom(room);
  co_await bindings_.database->addRoomKey(room.id, room.roomKeyRef);
  stored = room;

  if (!localOnly) {
    const bool joined = co_await joinRelayRoom(room);
    // Throwing here reaches createRoom with `stored` already set, which leads to the reload branch
    // there.
    if (!joined) throw std::runtime_error("the relay room could not be joined");
    if (SyncEngine* engine = bindings_.engine) co_await engine->syncRoom(room.id);
  }
  std::vector<Room> fresh = co_await bindings_.database->getRooms();
  rooms_ = std::move(fresh);
  // The vault's record replaces the locally built one, so the caller gets any fields the store
  // filled in.
  if (auto listed = findRoom(room.id)) stored = std::move(listed);
}

// ---- removal

asio::awaitable<bool> RoomProvider::removeRoom(std::string roomId, bool skipRelay) {
  // Requires every service deleteRoomAfterKick and the key cleanup need, and a listed room.
  if (!bindings_.deviceId || !bindings_.sync || !bindings_.database || !bindings_.engine) co_return false;
  const std::optional<Room> room = findRoom(roomId);
  if (!room) co_return false;
  auto self = shared_from_this();
  // Marking the room as deleting and kicking before any await keeps onEvent from starting a strong
  // reset for it and keeps the engine from treating it as live.
  deletingRooms_.insert(roomId);
  bindings_.engine->markKicking(roomId, true);
  notify();
  std::exception_ptr failure;
  bool removed = false;
  try {
    removed = co_await runRemoveRoom(*room, skipRelay);
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs on success, false and exception alike, so the marks never outlive the removal.
  releaseRemoval(roomId);
  if (failure) std::rethrow_exception(failure);
  co_return removed;
}

asio::awaitable<bool> RoomProvider::runRemoveRoom(Room room, bool skipRelay) {
  DatabaseService& database = *bindings_.database;
  SyncService& sync = *bindings_.sync;
  if (!skipRelay && room.isPublished) {
    bool unregistered = false;
    try {
      unregistered = co_await withTimeout(sync.unregisterRoom(room.id, room.relaySecret), setup_.timings.relayCallLimit);
    } catch (const std::exception& e) {
      kRoomProviderLog("unregistering " + room.id + " failed: " + e.what());
    }
    // A failed or timed-out unregister returns before any local change, so the room stays in the
    // vault and in the list.
    if (!unregistered) co_return false;
    co_await pause(setup_.timings.openRoomSettle);
  }
  // The deletion takes the room's key rows with it, so the keys it had are read first: without
  // that, the secrets of its retired keys would stay in the secure store with nothing naming
  // them, and no later prune could find them.
  const std::vector<RoomKeyRow> keys = co_await database.getRoomKeys(room.id);
  // The engine stops a history transfer, leaves the channel, drops the current key's secret,
  // deletes the room from the vault and announces it as kicked.
  co_await bindings_.engine->deleteRoomAfterKick(room.id, room, true);
  std::vector<std::string> unused = co_await database.pruneRetiredKeys();
  // With key rows A (current), B and C, B and C are added to whatever pruneRetiredKeys returned; A
  // is skipped.
  for (const RoomKeyRow& key : keys) {
    if (key.keyRef != room.roomKeyRef) unused.push_back(key.keyRef);
  }
  for (const std::string& keyRef : unused) {
    if (bindings_.crypto) co_await bindings_.crypto->deleteMasterSecret(keyRef);
  }
  // The relay room is left only when the removed room was the open one.
  if (activeRoom_ && activeRoom_->id == room.id) {
    activeRoom_.reset();
    co_await sync.leaveRoom();
  }
  co_await loadRooms();
  co_return true;
}

void RoomProvider::releaseRemoval(const std::string& roomId) {
  deletingRooms_.erase(roomId);
  if (bindings_.engine) bindings_.engine->markKicking(roomId, false);
  notify();
}

// ---- order and colours

asio::awaitable<void> RoomProvider::reorderRooms(std::vector<std::string> ids) {
  if (!bindings_.database) co_return;
  auto self = shared_from_this();
  co_await bindings_.database->setSortOrder(std::move(ids));
  co_await loadRooms();
}

asio::awaitable<void> RoomProvider::setActiveRoomColors(std::optional<std::int64_t> sender,
                                                        std::optional<std::int64_t> receiver) {
  // The list and the active room are updated before the store write, so the screens repaint at
  // once.
  if (!activeRoom_ || !bindings_.database) co_return;
  auto self = shared_from_this();
  Room updated = *activeRoom_;
  if (sender) updated.senderColor = sender;
  if (receiver) updated.receiverColor = receiver;
  for (Room& listed : rooms_) {
    if (listed.id == updated.id) listed = updated;
  }
  activeRoom_ = updated;
  notify();
  co_await bindings_.database->setRoomColors(updated.id, sender, receiver);
}

// ---- engine events

void RoomProvider::onEvent(const SyncEvent& event) {
  // Runs synchronously from the engine's event feed; anything slow is spawned or debounced.
  switch (event.kind) {
    case SyncEventType::kicked: {
      // Clearing the active room at once closes the chat screen before the reload finishes.
      if (activeRoom_ && activeRoom_->id == event.roomId) activeRoom_.reset();
      auto self = shared_from_this();
      spawn([](std::shared_ptr<RoomProvider> holder) -> asio::awaitable<void> {
        co_await holder->loadRooms();
      }(self), "RoomProvider: reload after kick");
      break;
    }
    case SyncEventType::unpairedReceived: {
      // The list reloads for every unpair, even when no reset follows.
      scheduleReload();
      const std::string& roomId = event.roomId;
      // No strong reset for an empty id or for a room this device is itself deleting or kicking.
      if (roomId.empty() || deletingRooms_.contains(roomId) || kickingRooms_.contains(roomId)) break;
      if (!strongReset_) break;
      // A copy of the function is handed to the task, so a later setStrongReset does not change a
      // reset that is already running.
      StrongReset reset = strongReset_;
      spawn([](StrongReset run, std::string id) -> asio::awaitable<void> { co_await run(id, false); }(reset, roomId),
            "RoomProvider: reset after unpair");
      break;
    }
    case SyncEventType::localUpdated:
      // Updates to the open room do not reload the list; updates to any other room do, after the
      // debounce.
      if (!activeRoom_ || activeRoom_->id != event.roomId) scheduleReload();
      break;
    default:
      break;
  }
}

}  // namespace qm
