// SyncEngine: pull pages (verification, ingest, cursor, follow-ups) and the loss of access a
// pull or a send reports.
#include <exception>

#include "sync/JsonFields.h"
#include "sync/SyncEngine.h"
#include "util/Log.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
namespace jf = json_fields;

const Logger kSyncEnginePullLog{"SyncEngine: "};

}  // namespace

std::optional<Entry> SyncEngine::entryFromEvent(const json& event, const json& envelope, const Room& room) const {
  if (jf::flag(event, "is_signal")) return std::nullopt;
  Entry entry = entryFromMap(event);
  if (entry.id.empty() || entry.ciphertext == kSignalMarker) return std::nullopt;
  entry.roomId = room.id;
  entry.syncState = sync_state::kOnRelay;
  entry.isSynced = true;
  // The author is who the relay or the channel says sent it, not what the event claims: our
  // own masked id in this room means this device.
  if (const auto sender = jf::text(envelope, "_sender_id")) {
    entry.deviceId = *sender == maskedFor(room) ? deviceId_ : *sender;
  }
  return entry;
}

asio::awaitable<void> SyncEngine::handlePullPage(json page) {
  const std::optional<std::string> roomId = jf::text(page, "room_id");
  if (!roomId) co_return;
  std::optional<Room> room = co_await database_.getRoom(*roomId);
  if (!room) co_return;

  std::vector<json> envelopes;
  if (const auto events = page.find("events"); events != page.end() && events->is_array()) {
    for (const json& envelope : *events) {
      if (envelope.is_object()) envelopes.push_back(envelope);
    }
  }
  std::vector<std::string> secrets = co_await keyring_.acceptedRelaySecrets(*room);
  const std::vector<bool> verdicts = co_await crypto_.verifyEnvelopes(envelopes, std::move(secrets));

  std::vector<Entry> collected;
  bool stopped = false;
  for (std::size_t i = 0; i < envelopes.size() && !stopped; ++i) {
    if (!verdicts[i]) continue;  // unsigned or signed by a stranger: dropped without trace
    const json& envelope = envelopes[i];
    const std::string type = jf::text(envelope, "type").value_or("");
    if (type == "kick" || type == "unpair") {
      stopped = co_await handlePulledKick(envelope, *room);
      room = co_await database_.getRoom(room->id);
      if (!room) co_return;  // deleted after the kick
    } else if (type == "receipt") {
      co_await handleReceipt(envelope, room->id);
    } else if (type == "event" && jf::hasObject(envelope, "event")) {
      std::optional<Entry> entry = entryFromEvent(envelope["event"], envelope, *room);
      if (entry) collected.push_back(std::move(*entry));
    }
    // "ack" items are made by this device's own transport; one that arrives from the relay was
    // forged and would mark unsent entries as delivered. Other kinds are not for pulls.
  }

  if (!collected.empty()) {
    std::vector<Entry> decrypted = co_await keyring_.decryptEntries(std::move(collected));
    co_await database_.upsertRemoteEntries(std::move(decrypted));
    emit(SyncEventType::entryReceived, "batch", room->id);
    if (isActiveRoom(room->id)) scheduleReceipts(room->id);
  }
  if (stopped) {
    // What followed the signal in this page is read again by the next pull: the cursor stays.
    pulling_.remove(room->id);
    pulled_.add(room->id);
    emit(SyncEventType::localUpdated, room->id, room->id);
    co_return;
  }

  const std::optional<std::string> nextAt = jf::text(page, "next_cursor_at");
  const std::optional<std::string> nextId = jf::text(page, "next_cursor_id");
  bool advanced = false;
  if (nextAt) {
    std::string cursor = *nextAt;
    if (nextId && !nextId->empty()) cursor += "|" + *nextId;
    advanced = cursor > room->lastSyncCursor;
    if (advanced) co_await database_.setSyncCursor(room->id, cursor);
  }

  // A full page is followed as long as it moves the cursor forward, so that a device that was
  // away for many messages gets all of them in one pass; one that does not (a relay repeating
  // itself) is followed at most kMaxFollowUpPages times in the pass.
  const std::string key = roomKey(room->id);
  if (jf::flag(page, "has_more") && nextAt && (advanced || followUps_[key] < kMaxFollowUpPages)) {
    if (!advanced) ++followUps_[key];
    const std::optional<std::string> afterId = nextId && !nextId->empty() ? nextId : std::nullopt;
    const std::optional<std::string> secret = room->relaySecret ? room->relaySecret : sync_.activeRelaySecret();
    spawn(sync_.pull(room->id, nextAt, afterId, deviceId_, secret), "SyncEngine: follow-up pull");
    co_return;
  }
  // A room re-keyed after a kick waits for a new peer: it stays "WaitingForPair" (and with it
  // protected from remote deletion) until a pairing gives it one.
  const bool waitingForPair = room->status == room_status::kWaitingForPair && (!room->peerId || room->peerId->empty());
  if (!waitingForPair) {
    try {
      co_await database_.markRoomSynced(room->id);
    } catch (const std::exception&) {
    }
  }
  // Ended only now, so whoever waits for the end finds the room's state stored too.
  pulling_.remove(room->id);
  pulled_.add(room->id);
  emit(SyncEventType::localUpdated, room->id, room->id);
}

asio::awaitable<void> SyncEngine::handleAccessLoss(json item) {
  const std::optional<std::string> room = jf::text(item, "room_id");
  if (!room) co_return;
  const std::string type = jf::text(item, "type").value_or("");
  const bool revoked = jf::flag(item, "is_revoked") ||
                       (type == "pull_error" && jf::text(item, "error").value_or("").find("revoked") != std::string::npos);
  // A failed pull is over: the next sync pass may pull again.
  if (type == "pull_error") pulling_.remove(*room);

  const std::optional<Room> stored = co_await database_.getRoom(*room);
  const bool demo = stored && stored->isDemo;
  if (demo || kicking_.contains(*room) || transitioning_.contains(*room)) {
    kSyncEnginePullLog(std::string(revoked ? "Revoked" : "Unauthorized") + " signal for Transitioning/Kicking/Demo room " + *room +
         ". Ignoring.");
    co_return;
  }
  if (!revoked) {
    kSyncEnginePullLog("Unauthorized error for " + *room + ". Stopping sync (Manual Click Required).");
    co_return;
  }
  kSyncEnginePullLog("Room " + *room + " is REVOKED. Resetting room.");
  if (!stored) co_return;
  Room reset = *stored;
  reset.status = std::string(room_status::kFullyOffline);
  reset.peerId.reset();
  reset.lastKickAt.reset();
  // A room that never reached the relay becomes a detached local room.
  reset.isDemo = !stored->isPublished;
  reset.isPublished = false;
  co_await database_.saveRoom(reset);
  emit(SyncEventType::localUpdated, stored->id, stored->id);
}

}  // namespace qm
