/*
 * Re-keys a host's room and removes its peer, working only through the services and registry hooks
 * it was given. strongReset reads the room and hands it to rekey while the engine marks the room
 * as kicking. kickPeer sends the kick, waits the tie-breaker window, clears the peer and then
 * calls strongReset, so a kick runs under the registry's kicking mark, the engine's transitioning
 * mark and then the engine's kicking mark. A failure is logged and followed by a reload of the
 * registry's room list.
 */
#include "pairing/RoomReset.h"

#include <exception>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/Log.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;

// Leaves the engine's set on every way out of the scope.
struct EngineMark {
  SyncEngine& engine;
  std::string room;
  void (SyncEngine::*mark)(const std::string&, bool);
  // Sets the mark on construction and clears it in the destructor, so a co_return or an exception
  // inside the scope still clears it; the member pointer chooses which engine mark is used.
  EngineMark(SyncEngine& e, std::string r, void (SyncEngine::*m)(const std::string&, bool))
      : engine(e), room(std::move(r)), mark(m) {
    (engine.*mark)(room, true);
  }
  ~EngineMark() { (engine.*mark)(room, false); }
};

}  // namespace

// All four services, the clock and the four hooks must be present; without them strongReset does
// nothing and kickPeer returns false.
bool RoomReset::ready() const {
  return services_.database != nullptr && services_.sync != nullptr && services_.engine != nullptr &&
         services_.crypto != nullptr && static_cast<bool>(services_.relayNow) && hooks_.activeRoom &&
         hooks_.replaceActiveRoom && hooks_.loadRooms && hooks_.markKicking;
}

asio::awaitable<void> RoomReset::strongReset(std::string roomId, bool afterKick) {
  if (!ready()) co_return;
  const std::optional<Room> room = co_await services_.database->getRoom(roomId);
  if (!room) co_return;
  log::debug("Host: Performing strong reset for room " + roomId);
  // The engine treats the room as being kicked for the whole re-key, and the mark is cleared even
  // when rekey throws.
  EngineMark kicking(*services_.engine, room->id, &SyncEngine::markKicking);
  bool failed = false;
  try {
    co_await rekey(*room, afterKick);
  } catch (const std::exception& error) {
    log::debug("Host: Strong reset failed: " + std::string(error.what()));
    failed = true;
  }
  // A coroutine cannot co_await inside a catch handler, so the failure is recorded there and the
  // room list is reloaded here.
  if (failed) co_await hooks_.loadRooms();
}

// Order: a new master secret and the relay secret derived from it for this room, the relay told
// (best-effort), the old key retired, then the new record stored and the active room swapped.
asio::awaitable<void> RoomReset::rekey(Room room, bool afterKick) {
  DatabaseService& database = *services_.database;
  CryptoService& crypto = *services_.crypto;
  SyncService& sync = *services_.sync;
  const std::optional<std::string> oldSecret = room.relaySecret;
  const std::string oldKeyRef = room.roomKeyRef;

  const std::string newKeyRef = co_await crypto.createMasterSecret();
  const SecretBytes master = co_await crypto.readMasterSecret(newKeyRef);
  const std::string newSecret = crypto.deriveRelaySecret(master, room.id);

  // Relay failures are only logged, so the room is re-keyed locally whatever the relay answers.
  try {
    co_await sync.resetAfterKick(room.id, oldSecret, newSecret);
  } catch (const std::exception& error) {
    log::debug("Host: Server reset signal failed (non-critical): " + std::string(error.what()));
  }
  try {
    co_await sync.publishRoom(room.id, newSecret, oldSecret);
  } catch (const std::exception& error) {
    log::debug("Host: Server publish failed (non-critical): " + std::string(error.what()));
  }
  co_await database.retireRoomKey(room.id, oldKeyRef);

  Room record = room;
  record.peerId.reset();
  record.relaySecret = newSecret;
  record.roomKeyRef = newKeyRef;
  record.status = std::string(room_status::kWaitingForPair);
  record.isPublished = true;
  // With afterKick the relay-corrected time of the reset is recorded; otherwise any earlier kick
  // time is cleared.
  if (afterKick) {
    record.lastKickAt = services_.relayNow();
  } else {
    record.lastKickAt.reset();
  }

  // Read again just before saving: a room deleted while the relay steps were awaited is not
  // written back.
  const std::optional<Room> still = co_await database.getRoom(room.id);
  if (!still) co_return;
  co_await database.saveRoom(record);
  co_await database.addRoomKey(room.id, newKeyRef);

  const std::optional<Room> active = hooks_.activeRoom();
  // Only when this room is the registry's active room is the in-memory record replaced and the
  // channel rejoined under the new secret; a failed rejoin is only logged.
  if (active && active->id == room.id) {
    hooks_.replaceActiveRoom(record);
    try {
      co_await sync.connect(room.id, services_.deviceId, record.participantId, newSecret);
    } catch (const std::exception& error) {
      log::debug("Host: Rejoining the re-keyed room failed: " + std::string(error.what()));
    }
  }
  co_await hooks_.loadRooms();
}

asio::awaitable<bool> RoomReset::kickPeer(SyncConnectionState state, bool networkBlocked) {
  if (!ready()) co_return false;
  const std::optional<Room> active = hooks_.activeRoom();
  if (!active || !active->peerId || networkBlocked || state != SyncConnectionState::connected) co_return false;
  const std::string roomId = active->id;
  const std::string peer = *active->peerId;

  log::debug("Host: Initiating kick for peer " + peer + " (Tie-breaker window open)");
  // The registry mark is cleared only after the inner scope, so it outlasts the engine's
  // transitioning mark and covers the strong reset.
  hooks_.markKicking(roomId, true);
  bool removed = false;
  bool failed = false;
  {
    EngineMark transitioning(*services_.engine, roomId, &SyncEngine::markTransitioning);
    try {
      SendOptions options;
      options.room = roomId;
      options.secret = active->relaySecret;
      json kick = {{"type", "kick"}, {"target_id", peer}};
      const bool sent = co_await services_.sync->sendEnvelope(std::move(kick), std::move(options));
      // When sendEnvelope returns false no window opens, nothing is changed and false is returned.
      if (sent) {
        // The tie-breaker window: a kick from the peer crossing ours is decided by the engine.
        asio::steady_timer window(co_await asio::this_coro::executor, services_.timings.kickTieBreak);
        co_await window.async_wait(asio::use_awaitable);
        const std::optional<Room> stored = co_await services_.database->getRoom(roomId);
        // A room removed during the window is neither cleared nor reset, yet the kick still counts
        // as done.
        if (stored) {
          const std::optional<Room> current = hooks_.activeRoom();
          if (current && current->id == roomId) {
            Room withoutPeer = *current;
            withoutPeer.peerId.reset();
            hooks_.replaceActiveRoom(withoutPeer);
          }
          co_await services_.database->setPeerId(roomId, std::nullopt);
          co_await strongReset(roomId, true);
        }
        removed = true;
      }
    } catch (const std::exception& error) {
      log::debug("Host: Kick failed: " + std::string(error.what()));
      failed = true;
    }
  }
  hooks_.markKicking(roomId, false);
  // Reload after a failure, outside the catch handler, since co_await is not allowed there.
  if (failed) co_await hooks_.loadRooms();
  co_return removed;
}

}  // namespace qm
