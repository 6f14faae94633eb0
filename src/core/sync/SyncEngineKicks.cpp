// SyncEngine: whether an incoming kick or unpair counts (live and pulled), the tie-breaker of
// crossing kicks, our own kick coming back, and removing a room after a kick.
#include <chrono>
#include <exception>

#include "sync/JsonFields.h"
#include "sync/SyncEngine.h"
#include "util/Log.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
namespace jf = json_fields;

const Logger kSyncEngineKicksLog{"SyncEngine: "};

// A target_id with this value addresses every device in the room, so the target checks below
// accept it, and a kick carrying it is acted on even when the sender is not the stored peer.
constexpr std::string_view kBroadcastTarget = "broadcast";

std::string peerText(const Room& room) { return room.peerId.value_or("null"); }

// An empty peer id counts as no peer, the same as a missing one.
bool hasPeer(const Room& room) { return room.peerId && !room.peerId->empty(); }

// An empty sender never matches, so an envelope without _sender_id cannot pass as the peer.
bool isPeer(const Room& room, const std::string& sender) { return !sender.empty() && room.peerId == sender; }

}  // namespace

asio::awaitable<bool> SyncEngine::passesEraCheck(const json& item, const Room& room) {
  // A room that was never kicked, or that has no relay secret, accepts every signal; otherwise
  // only signals signed with the secret held now pass, so those from before the last re-key fail.
  if (!room.lastKickAt || !room.relaySecret) co_return true;
  // Only the room's current secret counts here, not those of its earlier keys. The relay's
  // sequence is added to a row after the sender signed it.
  json signedPart = item;
  signedPart.erase("server_seq");
  std::vector<std::string> current(1, *room.relaySecret);
  const bool passes = co_await crypto_.verifyEnvelope(std::move(signedPart), std::move(current));
  co_return passes;
}

// Masked ids are compared as strings and the larger one keeps its room, e.g. mine "b7" against
// sender "a9" wins and the kick is ignored. Equal ids, or a missing own id (read as ""), count as
// a loss.
bool SyncEngine::winsTieBreak(const std::string& sender) const {
  const std::string mine = sync_.maskedDeviceId().value_or("");
  if (mine > sender) {
    kSyncEngineKicksLog("Tie-breaker WIN (My ID " + mine + " > Peer " + sender + "). Ignoring incoming kick.");
    return true;
  }
  kSyncEngineKicksLog("Tie-breaker LOSS (My ID " + mine + " < Peer " + sender + "). Proceeding with deletion.");
  return false;
}

// Callers give up clearing the peer whenever this returns true, which happens only while the room
// is in transitioning_.
bool SyncEngine::keepsPeerDuringOwnKick(const std::string& room, const std::string& type) const {
  if (!transitioning_.contains(room)) return false;
  // Inside the tie-breaker window the peer must stay known: a kick it sends across ours is
  // otherwise taken for a stranger's and dropped, and no side would give the room up. The kick
  // flow removes the peer itself once the window has closed.
  kSyncEngineKicksLog("Keeping peer of " + room + " while its own " + type + " is in flight (tie-breaker window).");
  return true;
}

// Runs when our own kick or unpair comes back live; the peer id is cleared only if the signal
// named that peer or the broadcast target, and the room is not a demo.
asio::awaitable<void> SyncEngine::reconcileOwnKick(json item, std::string room) {
  const std::optional<Room> stored = co_await database_.getRoom(room);
  if (!stored || !hasPeer(*stored) || stored->isDemo) co_return;
  const std::string target = jf::text(item, "target_id").value_or("");
  if (target != *stored->peerId && target != kBroadcastTarget) co_return;
  if (keepsPeerDuringOwnKick(stored->id, jf::text(item, "type").value_or(""))) co_return;
  const std::string type = jf::text(item, "type").value_or("");
  kSyncEngineKicksLog("Reconciling own " + type + " signal for " + room + ". Removing peer locally.");
  co_await database_.setPeerId(stored->id, std::nullopt);
  emit(SyncEventType::localUpdated, stored->id, stored->id);
}

asio::awaitable<void> SyncEngine::handleLiveKick(json item, std::string room) {
  if (room.empty()) co_return;
  const std::optional<Room> stored = co_await database_.getRoom(room);
  if (!stored) co_return;
  const std::string type = jf::text(item, "type").value_or("");
  const bool current = co_await passesEraCheck(item, *stored);
  if (!current) {
    kSyncEngineKicksLog("Ignoring STALE live " + type + " signal for " + room + " (Old Era)");
    co_return;
  }
  // Demo rooms, and rooms we are kicking ourselves, ignore incoming kicks after the era check.
  if (stored->isDemo || kicking_.contains(room)) co_return;

  const std::string sender = jf::text(item, "_sender_id").value_or("");
  // An unpair from the current peer only raises an event, whatever its target; the room is kept.
  if (isPeer(*stored, sender) && type == "unpair") {
    emit(SyncEventType::unpairedReceived, stored->id, stored->id);
    co_return;
  }
  const std::string target = jf::text(item, "target_id").value_or("");
  if (target != maskedFor(*stored) && target != kBroadcastTarget) co_return;
  // Past the target check only kicks go on; an unpair from anyone but the peer ends here.
  if (type != "kick") co_return;
  if (!isPeer(*stored, sender) && target != kBroadcastTarget) {
    kSyncEngineKicksLog("Ignoring live kick from non-peer " + sender + " (Current peer: " + peerText(*stored) + ")");
    co_return;
  }
  // With no sender there is no tie-breaker, and a kick that crosses ours deletes the room.
  if (transitioning_.contains(room) && !sender.empty() && winsTieBreak(sender)) co_return;
  co_await deleteRoomAfterKick(stored->id, *stored);
}

// The result tells the page loop to stop reading this page: true after an unpair event or a
// deletion, false when the signal was ignored or was our own.
asio::awaitable<bool> SyncEngine::handlePulledKick(const json& item, const Room& room) {
  const std::string type = jf::text(item, "type").value_or("");
  const bool current = co_await passesEraCheck(item, room);
  if (!current) {
    kSyncEngineKicksLog("Ignoring STALE history " + type + " signal (Old Era)");
    co_return false;
  }
  if (kicking_.contains(room.id)) {
    kSyncEngineKicksLog("Ignoring history kick signal for Transitioning room " + room.id);
    co_return false;
  }
  const std::string sender = jf::text(item, "_sender_id").value_or("");
  const std::string target = jf::text(item, "target_id").value_or("");
  const std::string mine = maskedFor(room);
  if (sender == mine) {
    // Our own signal, stored on the relay: the peer it named is gone.
    if (hasPeer(room) && !room.isDemo && (target == *room.peerId || target == kBroadcastTarget) &&
        !keepsPeerDuringOwnKick(room.id, type)) {
      kSyncEngineKicksLog("Reconciling own history " + type + " for " + room.id + ". Peer removed.");
      co_await database_.setPeerId(room.id, std::nullopt);
      emit(SyncEventType::localUpdated, room.id, room.id);
    }
    co_return false;
  }
  // A signal addressed to another device matters only as an unpair from our peer.
  if (target != mine && target != kBroadcastTarget) {
    if (isPeer(room, sender) && type == "unpair") {
      emit(SyncEventType::unpairedReceived, room.id, room.id);
      co_return true;
    }
    co_return false;
  }
  if (!isPeer(room, sender) && target != kBroadcastTarget) {
    kSyncEngineKicksLog("Ignoring " + type + " from non-peer " + sender + " (Current peer: " + peerText(room) + ")");
    co_return false;
  }
  if (transitioning_.contains(room.id) && !sender.empty() && winsTieBreak(sender)) co_return false;
  // Here an "unpair" addressed to this device counts as a kick.
  co_await deleteRoomAfterKick(room.id, room);
  co_return true;
}

// Unless force is set, deletion is refused for a room kicked within kickImmunity, e.g. 12.8 s ago
// floors to 12 s, under a 30 s immunity, or for one waiting for a pair.
asio::awaitable<void> SyncEngine::deleteRoomAfterKick(std::string room, std::optional<Room> record, bool force) {
  const std::optional<Room> stored = co_await database_.getRoom(room);
  if (!force && stored) {
    const bool recentlyReset =
        stored->lastKickAt &&
        std::chrono::floor<std::chrono::seconds>(clock_.now() - *stored->lastKickAt) < timings_.kickImmunity;
    if (recentlyReset || stored->status == room_status::kWaitingForPair) {
      kSyncEngineKicksLog("Aborting deletion for " + room + ". Immunity confirmed (Age: " +
           (stored->lastKickAt ? formatRoomTime(*stored->lastKickAt) : std::string("null")) +
           ", Status: " + stored->status + ")");
      co_return;
    }
  }
  // The freshly read row is preferred, then the caller's copy, so a room already gone from the
  // database still has its secret, history run, channel and in-memory state cleared.
  const std::optional<Room> target = stored ? stored : record;
  const std::string id = target ? target->id : room;
  if (target && !target->roomKeyRef.empty()) co_await crypto_.deleteMasterSecret(target->roomKeyRef);
  history_->stopIfActive(id);
  if (isActiveRoom(id)) co_await sync_.closeChannelIfActive(*sync_.activeRoomId());
  forgetRoom(id);
  co_await database_.deleteRoom(id);
  // The kicked event is emitted only after the row is deleted and the checkpoint has run.
  co_await database_.checkpoint();
  emit(SyncEventType::kicked, id, id);
}

}  // namespace qm
