// SyncEngine: sync passes and push runs.
#include <exception>

#include "sync/SyncEngine.h"
#include "util/Log.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;

const Logger kSyncEnginePushLog{"SyncEngine: "};

}  // namespace

asio::awaitable<void> SyncEngine::syncRoom(std::string room) {
  if (rateLimit_.isCoolingDown(room)) co_return;
  const std::optional<Room> stored = co_await database_.getRoom(room);
  if (!stored || stored->roomKeyRef.starts_with(kPendingKeyRefPrefix) || stored->status == room_status::kFullyOffline) {
    co_return;
  }
  if (!stored->isPublished) {
    bool published = false;
    try {
      co_await sync_.publishRoom(stored->id, stored->relaySecret);
      published = true;
    } catch (const std::exception&) {
    }
    if (!published) {
      kSyncEnginePushLog("Failed to publish room " + room + " during sync");
      co_return;
    }
    co_await database_.markRoomPublished(stored->id);
    co_await syncRoom(stored->id);
    co_return;
  }
  if (inSync_.contains(room)) {
    co_await push(stored->id);
    co_return;
  }
  co_await runSyncRoom(*stored);
}

asio::awaitable<void> SyncEngine::runSyncRoom(Room stored) {
  const std::string room = stored.id;
  inSync_.add(room);
  std::exception_ptr failure;
  try {
    if (isActiveRoom(room) && pulling_.add(room)) spawn(startPull(stored), "SyncEngine: pull");
    co_await push(room);
    if (sync_.state() == SyncConnectionState::connected && isActiveRoom(room)) {
      spawn(startHistoryIfPaired(room), "SyncEngine: history");
    }
  } catch (...) {
    failure = std::current_exception();
  }
  inSync_.remove(room);
  if (isActiveRoom(room)) emit(SyncEventType::localUpdated, room, room);
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> SyncEngine::startPull(Room room) {
  followUps_.erase(roomKey(room.id));  // a new pass
  try {
    // The cursor is the created_at of the last pulled row, optionally followed by "|" and its id.
    const std::string& cursor = room.lastSyncCursor;
    const auto bar = cursor.find('|');
    const std::optional<std::string> afterAt = bar == std::string::npos ? cursor : cursor.substr(0, bar);
    const std::optional<std::string> afterId =
        bar == std::string::npos ? std::nullopt : std::optional<std::string>(cursor.substr(cursor.rfind('|') + 1));
    const std::optional<std::string> secret = room.relaySecret ? room.relaySecret : sync_.activeRelaySecret();
    co_await sync_.pull(room.id, afterAt, afterId, deviceId_, secret);
  } catch (const std::exception&) {
    pulling_.remove(room.id);
  }
}

asio::awaitable<void> SyncEngine::push(std::string room, std::optional<std::string> traceId) {
  auto& chain = pushChains_[roomKey(room)];
  if (!chain) chain = std::make_shared<Lane>("push " + roomKey(room));
  std::shared_ptr<Lane> lane = chain;
  auto self = shared_from_this();
  auto task = [self, room, traceId]() { return self->runPush(room, traceId); };
  co_await lane->run(std::move(task));
}

asio::awaitable<void> SyncEngine::runPush(std::string roomId, std::optional<std::string> traceId) {
  std::optional<Room> room = co_await database_.getRoom(roomId);
  if (!room || room->status == room_status::kFullyOffline) co_return;
  const std::vector<Entry> pending = co_await database_.getPendingEntries(room->id);
  for (const Entry& entry : pending) {
    // The relay has this one; its state reaches the vault with the next ack flush.
    if (acks_.isAccepted(entry.id)) continue;
    const bool traced = traceId && *traceId == entry.id;
    if (traced) log::perfMark(*traceId, "engine_push_start");
    std::int64_t sequence = 0;
    if (entry.sequenceNumber) {
      sequence = *entry.sequenceNumber;
    } else {
      sequence = co_await database_.takeNextLocalSeq(room->id);
    }
    if (traced) log::perfMark(*traceId, "db_sync_state_update_start");
    co_await database_.setEntrySyncState(entry.id, sync_state::kSending);
    if (traced) log::perfMark(*traceId, "db_sync_state_update_end");
    room = co_await database_.getRoom(room->id);
    if (!room) co_return;

    json message = {{"type", "push"}, {"event", toRelayForm(entry)}};
    // The envelope takes the entry's id, so that the relay stores a send repeated after a crash
    // (before its state reached the vault) only once.
    if (isLowerUuidV4(entry.id)) message["id"] = entry.id;
    SendOptions options;
    options.room = room->id;
    options.secret = room->relaySecret ? room->relaySecret : sync_.activeRelaySecret();
    options.sequenceNumber = sequence;
    if (traced) options.traceId = traceId;
    const SendOutcome outcome = co_await sync_.trySendEnvelope(std::move(message), std::move(options));
    if (outcome == SendOutcome::sent) {
      acks_.add(EntryStateUpdate{entry.id, sync_state::kOnRelay, std::nullopt});
      continue;
    }
    if (outcome == SendOutcome::notDelivered) {
      // Nobody refused it: the relay was out of reach or failing. The entry waits again and goes
      // with the next run (the next send, the reconnect, the periodic sync); marking it failed
      // would lose it, as failed entries are never sent again.
      co_await database_.setEntrySyncState(entry.id, sync_state::kNew);
      kSyncEnginePushLog("Push of " + entry.id + " did not reach the relay; it waits for the next run");
      co_return;
    }
    co_await database_.setEntrySyncState(entry.id, sync_state::kFailed);
    emit(SyncEventType::entryAcked, entry.id, room->id, json{{"syncState", sync_state::kFailed}});
    co_return;
  }
}

}  // namespace qm
