// SyncEngine: creation, wiring, the dispatch of incoming items into lanes, reactions to the
// connection and to connectivity, and shutdown.
#include "sync/SyncEngine.h"

#include <exception>

#include "crypto/RelayCredentials.h"
#include "sync/JsonFields.h"
#include "util/Log.h"
#include "util/WithTimeout.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
namespace jf = json_fields;

const Logger kSyncEngineLog{"SyncEngine: "};

// The id a send is measured by: the entry's id inside an "event", else the envelope's.
std::string traceIdOf(const json& item) {
  // The const json's operator[] needs the key to exist, hence the check first.
  // {"id":"env1","event":{"id":"e7"}} gives "e7"; {"id":"env1"} gives "env1"; neither gives "".
  if (jf::hasObject(item, "event")) {
    if (auto id = jf::text(item["event"], "id")) return *id;
  }
  return jf::text(item, "id").value_or("");
}

// Kinds a peer sends; anything of these kinds that arrives over the channel was signed for the
// room the channel is open for.
bool isPeerKind(const std::string& kind) {
  // Any kind starting with "history_" counts, whatever follows the prefix.
  return kind == "event" || kind == "push" || kind == "receipt" || kind == "kick" || kind == "unpair" ||
         kind == "ack" || kind == "history_signal" || kind.starts_with("history_");
}

}  // namespace

// The constructor is private because wire() takes weak_from_this(), which only works once a
// shared_ptr owns the engine; wiring therefore follows construction here.
std::shared_ptr<SyncEngine> SyncEngine::create(Setup setup) {
  std::shared_ptr<SyncEngine> engine(new SyncEngine(std::move(setup)));
  engine->wire();
  return engine;
}

// Members are built in their declaration order, so crypto_ exists before keyring_ takes it. The
// ack and receipt callbacks capture a raw this; both objects are members of the engine, and spawn
// does nothing once disposed_ is set.
SyncEngine::SyncEngine(Setup setup)
    : executor_(setup.executor),
      database_(*setup.database),
      sync_(*setup.sync),
      rateLimit_(*setup.rateLimit),
      connectivity_(std::move(setup.connectivity)),
      deviceId_(std::move(setup.deviceId)),
      timings_(setup.timings),
      clock_(*setup.clock),
      crypto_(*setup.workers, SettingsStore(setup.secureStore, setup.timings)),
      keyring_(database_, crypto_),
      tasks_(setup.executor),
      events_(setup.executor),
      pullLane_("pull", setup.timings.pullPageLimit),
      controlLane_("control", setup.timings.controlLimit),
      acks_(setup.executor, database_,
            [this](boost::asio::awaitable<void> flush) { spawn(std::move(flush), "SyncEngine: ack flush"); },
            setup.timings.ackFlush),
      receiptTimers_(setup.executor, setup.timings.receiptDebounce, [this](const std::string& room) {
        // When a room's receipt burst has been quiet for the debounce delay, one sendReceipts run
        // for that room is spawned.
        spawn(sendReceipts(room), "SyncEngine: receipts");
      }),
      fullSync_(setup.executor) {}

SyncEngine::~SyncEngine() {
  // dispose() is the orderly way out; this only makes sure nothing calls back into a dead engine.
  stop();
}

// disposed_ is set first so that spawn, emit and every reaction arriving during the teardown
// return at once. history_ is checked because it exists only after wire().
void SyncEngine::stop() {
  disposed_ = true;
  incomingSubscription_.reset();
  stateSubscription_.reset();
  connectivitySubscription_.reset();
  fullSync_.stop();
  receiptTimers_.cancelAll();
  acks_.cancelTimer();
  tasks_.cancelAll();
  if (history_) history_->stop();
}

// Every callback holds only a weak pointer, so the feeds, the history manager and the timer never
// keep the engine alive, and a call after its destruction does nothing.
void SyncEngine::wire() {
  std::weak_ptr<SyncEngine> weak = weak_from_this();
  HistorySyncManager::Setup history;
  history.executor = executor_;
  history.sync = &sync_;
  history.database = &database_;
  history.keyring = &keyring_;
  history.deviceId = deviceId_;
  history.timings = timings_;
  history.onChunkIngested = [weak](const std::string& room) {
    if (auto self = weak.lock()) self->emit(SyncEventType::entryReceived, "history_chunk", room);
  };
  history.onTransferComplete = [weak](const std::string& room) {
    if (auto self = weak.lock()) self->emit(SyncEventType::historyRecoveryComplete, room, room);
  };
  history_ = HistorySyncManager::create(std::move(history));

  incomingSubscription_ = sync_.incoming().subscribe([weak](const json& item) {
    if (auto self = weak.lock()) self->onIncoming(item);
  });
  stateSubscription_ = sync_.connectionStates().subscribe([weak](SyncConnectionState state) {
    if (auto self = weak.lock()) self->onConnectionState(state);
  });
  // Without a monitor, no connectivity reaction is wired and network returns go unnoticed.
  if (connectivity_) {
    connectivitySubscription_ = connectivity_->subscribe([weak](const Connectivity& kinds) {
      if (auto self = weak.lock()) self->onConnectivity(kinds);
    });
  }
  // Each tick spawns a sync all as background work; a tick after disposal is dropped by spawn.
  fullSync_.start(timings_.fullSyncInterval, [weak] {
    if (auto self = weak.lock()) self->spawn(self->syncAll(), "SyncEngine: periodic sync");
  });
}

void SyncEngine::spawn(asio::awaitable<void> op, std::string what) {
  if (disposed_) return;
  // The task holds the engine: a lane handler abandoned at its limit may still be running.
  auto keep = [](std::shared_ptr<SyncEngine> self, asio::awaitable<void> inner) -> asio::awaitable<void> {
    (void)self;
    co_await std::move(inner);
  };
  tasks_.spawn(keep(shared_from_this(), std::move(op)), std::move(what));
}

void SyncEngine::emit(SyncEventType kind, std::string subject, std::string roomId, std::optional<json> data,
                      std::optional<Entry> entry) {
  // After stop nothing is published, so subscribers see no events once teardown begins.
  if (disposed_) return;
  events_.publish(SyncEvent{kind, std::move(subject), std::move(roomId), std::move(data), std::move(entry)});
}

bool SyncEngine::isActiveRoom(const std::string& room) const {
  const auto& active = sync_.activeRoomId();
  // False when the transport has no active room; the comparison uses lower-cased keys, so "ROOM-A"
  // matches "room-a".
  return active && roomKey(*active) == roomKey(room);
}

std::string SyncEngine::maskedFor(const Room& room) const {
  // The relay secret is handed over only when the room has one; otherwise the mask is computed
  // with no secret.
  const std::optional<std::string_view> secret =
      room.relaySecret ? std::optional<std::string_view>(*room.relaySecret) : std::nullopt;
  return crypto::maskDeviceId(deviceId_, secret);
}

std::optional<std::int64_t> SyncEngine::lastServerSeq(const std::string& room) const {
  // Looked up by the lower-cased key; none until a sequence has been noted for the room.
  auto it = lastServerSeq_.find(roomKey(room));
  if (it == lastServerSeq_.end()) return std::nullopt;
  return it->second;
}

// ---- dispatch

void SyncEngine::onIncoming(const json& item) {
  // Each item gets its own task, so the transport's callback returns without waiting for any lane.
  if (disposed_ || !item.is_object()) return;
  spawn(dispatch(item), "SyncEngine: incoming item");
}

asio::awaitable<void> SyncEngine::dispatch(json item) {
  const std::string kind = jf::text(item, "type").value_or("");
  const std::optional<std::string> named = jf::text(item, "room_id");
  // An item that names no room belongs to the active room: with no "room_id" and "R1" active, room
  // is "R1"; with neither, room stays empty.
  const std::optional<std::string> room = named ? named : sync_.activeRoomId();
  const std::string traceId = traceIdOf(item);
  if (!traceId.empty()) log::perfMark(traceId, "engine_queue_wait_start");

  // What the peer sent over the channel was checked against the active room's secret only; an
  // envelope naming another room must not reach that room (its entries, kicks or history).
  const bool fromPeer = item.contains("_sender_id");
  // An item with no "room_id" passes this check, since it is attributed to the active room anyway.
  if (fromPeer && isPeerKind(kind) && named && !isActiveRoom(*named)) {
    kSyncEngineLog("Dropping a " + kind + " envelope that names room " + *named + " on the channel of another room");
    co_return;
  }

  // Every stored row of the room carries the relay's sequence (the peer's rows, our own rows'
  // acks, rows not handed on). Seen here, in arrival order across all lanes.
  const bool relayRow = kind == "relay_row" || (kind == "ack" && jf::flag(item, "relay_row"));
  // Only when a room is known; a "server_seq" that is missing or not a whole number is ignored
  // (2.0 counts, 2.5 does not).
  if (room && (fromPeer || relayRow)) {
    if (const auto seq = jf::integer(item, "server_seq")) noteServerSeq(*room, *seq);
  }
  // A relay row carries nothing else to handle once its sequence is noted.
  if (kind == "relay_row") co_return;

  // The lane tasks below capture self so that the engine outlives a handler abandoned at its
  // limit.
  auto self = shared_from_this();
  try {
    if (kind == "event" || kind == "push") {
      // With no room known, the event runs in the "default" lane with an empty room.
      co_await runInRoomLane(room.value_or("default"), std::move(item), room.value_or(""), traceId);
    } else if (kind == "pull_batch") {
      auto task = [self, item, traceId]() -> asio::awaitable<void> {
        if (!traceId.empty()) log::perfValue(traceId, "lane", std::int64_t{2});
        co_await self->handlePullPage(item);
      };
      co_await pullLane_.run(std::move(task));
    } else {
      // Every other kind, including unknown or missing types, goes to the single control lane with
      // the room resolved above.
      const std::string target = room.value_or("");
      auto task = [self, item, target, traceId]() -> asio::awaitable<void> {
        if (!traceId.empty()) log::perfValue(traceId, "lane", std::int64_t{3});
        co_await self->handleControl(item, target);
      };
      co_await controlLane_.run(std::move(task));
    }
  } catch (const TimeoutError&) {
    kSyncEngineLog("A " + kind + " handler ran over its time limit and was abandoned");
  } catch (const boost::system::system_error& e) {
    // operation_aborted comes from cancellation during stop and is not worth a log line.
    if (e.code() != asio::error::operation_aborted) kSyncEngineLog("A " + kind + " handler failed: " + e.what());
  } catch (const std::exception& e) {
    kSyncEngineLog("A " + kind + " handler failed: " + e.what());
  }
}

asio::awaitable<void> SyncEngine::runInRoomLane(std::string laneKey, json item, std::string room, std::string traceId) {
  // Lanes are keyed by the room id as received, not lower-cased, so "ROOM-A" and "room-a" queue in
  // separate lanes.
  auto& slot = roomLanes_[laneKey];
  if (!slot) slot = std::make_shared<Lane>("room " + laneKey, timings_.pushLimit);
  // This copy keeps the lane alive for this run even if another run's cleanup erases the map entry
  // meanwhile.
  std::shared_ptr<Lane> lane = slot;
  if (!traceId.empty()) log::perfMark(traceId, "engine_lane_wait_start");
  auto self = shared_from_this();
  auto task = [self, item, room, traceId]() -> asio::awaitable<void> {
    if (!traceId.empty()) {
      log::perfMark(traceId, "engine_lane_wait_end");
      log::perfMark(traceId, "engine_process_start");
      log::perfValue(traceId, "lane", std::int64_t{1});
    }
    co_await self->handleEvent(item, room);
    if (!traceId.empty()) log::perfMark(traceId, "engine_process_end");
  };
  struct DropWhenIdle {
    SyncEngine* engine;
    std::string key;
    std::shared_ptr<Lane> lane;
    // A lane per room id a peer names would otherwise pile up; an idle one is made again.
    ~DropWhenIdle() {
      auto it = engine->roomLanes_.find(key);
      // Runs when this coroutine ends, also by exception; it erases only when the lane has no
      // depth left and the map still holds this same lane, leaving a newer lane under the key
      // alone.
      if (lane->depth() == 0 && it != engine->roomLanes_.end() && it->second == lane) engine->roomLanes_.erase(it);
    }
  } dropWhenIdle{this, laneKey, lane};
  co_await lane->run(std::move(task));
}

// ---- reactions

void SyncEngine::onConnectionState(SyncConnectionState state) {
  if (disposed_) return;
  switch (state) {
    case SyncConnectionState::connected: {
      // Clearing pulled_ makes every room pull again over the new channel.
      pulled_.clear();
      spawn(syncAll(), "SyncEngine: sync after connecting");
      // History starts only for the active room, the one the channel is open for.
      if (const auto& active = sync_.activeRoomId()) spawn(startHistoryIfPaired(*active), "SyncEngine: history");
      break;
    }
    case SyncConnectionState::disconnected:
    case SyncConnectionState::error:
      // While the channel is down, no room counts as pulling or pulled, so pullPassEnded is false
      // for all.
      pulling_.clear();
      pulled_.clear();
      break;
    case SyncConnectionState::connecting:
      break;
  }
}

void SyncEngine::onConnectivity(const Connectivity& kinds) {
  // A change that reports no connectivity is ignored.
  if (disposed_ || !hasConnectivity(kinds)) return;
  pulled_.clear();
  const SyncConnectionState state = sync_.state();
  if (state == SyncConnectionState::error || state == SyncConnectionState::disconnected) {
    // The sync after the reconnect comes from the connected state reaching onConnectionState.
    sync_.reconnect(true);
  } else {
    spawn(syncEverything(false), "SyncEngine: sync after the network returned");
  }
}

// ---- public operations

asio::awaitable<void> SyncEngine::syncAll() {
  // The active room is awaited first, so its push errors reach the caller; every other push run is
  // spawned and not awaited.
  if (const auto active = sync_.activeRoomId()) co_await syncRoom(*active);
  const std::vector<Room> rooms = co_await database_.getRooms();
  for (const Room& room : rooms) {
    if (room.status == room_status::kFullyOffline) continue;
    spawn(push(room.id), "SyncEngine: push");
  }
}

asio::awaitable<void> SyncEngine::syncEverything(bool activeOnly) {
  pulled_.clear();
  pulling_.clear();
  inSync_.clear();
  if (const auto active = sync_.activeRoomId()) co_await syncRoom(*active);
  if (activeOnly) co_return;
  // Stopped before the pass and started after it, so the next periodic tick comes a full interval
  // after this pass ends.
  fullSync_.stop();
  co_await syncAll();
  std::weak_ptr<SyncEngine> weak = weak_from_this();
  // The engine may have been disposed while syncAll was awaited; the timer is then left stopped.
  if (!disposed_) {
    fullSync_.start(timings_.fullSyncInterval, [weak] {
      if (auto self = weak.lock()) self->spawn(self->syncAll(), "SyncEngine: periodic sync");
    });
  }
}

asio::awaitable<void> SyncEngine::resume(bool boundToRoom) {
  if (boundToRoom) {
    // The transport's reconnect brings the other rooms, so only the active room is synced here.
    co_await syncEverything(true);
  } else {
    co_await syncAll();
  }
}

void SyncEngine::forgetPulled(const std::string& room) {
  pulled_.remove(room);
  pulling_.remove(room);
}

void SyncEngine::triggerHistorySync(const std::string& room, bool isInvitee) {
  kSyncEngineLog("Explicitly triggering history sync for room=" + room + " (isInvitee=" + (isInvitee ? "true" : "false") + ")");
  // history_ is always set after create(), so it is not checked here.
  history_->startSync(room, isInvitee, true);
}

asio::awaitable<Entry> SyncEngine::decryptEntry(Entry entry) {
  Entry decrypted = co_await keyring_.decryptEntry(std::move(entry));
  co_return decrypted;
}

void SyncEngine::forgetRoom(const std::string& room) {
  // The maps are keyed by the lower-cased key; the RoomKeySets lower-case ids themselves.
  const std::string key = roomKey(room);
  followUps_.erase(key);
  lastServerSeq_.erase(key);
  inSync_.remove(room);
  pulling_.remove(room);
  pulled_.remove(room);
  transitioning_.remove(room);
  kicking_.remove(room);
}

asio::awaitable<void> SyncEngine::dispose() {
  // A second dispose returns at once, since stop has already set the flag.
  if (disposed_) co_return;
  stop();
  // Running tasks are waited for at most relayCallLimit; the ack timer was cancelled by stop, so
  // the final write happens below.
  co_await tasks_.drain(timings_.relayCallLimit);
  co_await history_->dispose();
  // Every state learnt before the stop reaches the vault.
  co_await acks_.flush();
}

}  // namespace qm
