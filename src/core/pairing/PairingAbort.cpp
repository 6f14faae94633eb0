// PairingProvider: ending an unfinished attempt, on this device's own initiative or the peer's.
#include <exception>

#include "pairing/JoinCodes.h"
#include "pairing/PairingProvider.h"
#include "pairing/PairingSignals.h"
#include "util/Log.h"
#include "util/WithTimeout.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;

std::string_view flag(bool value) { return value ? "true" : "false"; }

}  // namespace

asio::awaitable<void> PairingProvider::abortPairing() {
  // This is a re-entry guard: a call made while another abort runs, or after the pairing
  // succeeded, does nothing.
  if (aborting_ || pairingSucceeded_) co_return;
  aborting_ = true;
  notify();

  SyncService* sync = bindings_.sync;
  if (sync != nullptr) {
    // The room and relay secret are taken from the live attempt first, then from the host's
    // pending room. If no room is known, there is nothing to tell the relay, so only local state
    // is reset, and a held join code is revoked in the background.
    std::optional<std::string> room = activeRoomId_;
    if (!room && pendingRoom_) room = pendingRoom_->id;
    std::optional<std::string> secret = activeRelaySecret_;
    if (!secret && pendingRoom_) secret = pendingRoom_->relaySecret;
    if (!room) {
      resetPairing();
      aborting_ = false;
      co_return;
    }
    log::debug("Aborting pairing for room " + *room + ". isHost=" + std::string(flag(isHost_)) +
               ", isGuest=" + std::string(flag(isGuest_)));
    // The peer is told, but a relay that does not answer does not hold up the clean-up.
    try {
      json abort = pairing_signal::make(pairing_signal::kSasAbort, *room, bindings_.deviceId, bindings_.deviceClock->now());
      auto send = sendSignal(std::move(abort), *room, secret);
      co_await withTimeout(std::move(send), setup_.timings.sasAbortSendLimit);
    } catch (const std::exception& error) {
      log::debug("PairingProvider: sas_abort not sent: " + std::string(error.what()));
    }
    // A guest frees its slot in the room. A host holding a code awaits the revocation here, which
    // is why the final reset skips the background revocation.
    if (isGuest_) {
      log::debug("Guest: Unregistering from room " + *room + " to free up slot.");
      try {
        co_await sync->unregisterRoom(*room, secret);
      } catch (const std::exception& error) {
        log::debug("PairingProvider: unregistering failed: " + std::string(error.what()));
      }
    } else if (isHost_ && joinCode_) {
      log::debug("Host: Revoking join code " + redactJoinCode(*joinCode_));
      co_await sync->revokeJoinCode(*joinCode_);
    }
  }
  aborting_ = false;
  resetPairing(true);
}

asio::awaitable<void> PairingProvider::onSasAbort(SyncEvent event) {
  const std::optional<Room> active = bindings_.rooms.activeRoom ? bindings_.rooms.activeRoom() : std::nullopt;
  // An abort is acted on only when it comes from the host's pending peer or names the active room;
  // any other sender is ignored.
  const bool fromPeer = pendingRoom_ && pendingRoom_->peerId && event.subject == *pendingRoom_->peerId;
  const bool forActiveRoom = !event.roomId.empty() && active && event.roomId == active->id;
  if (!fromPeer && !forActiveRoom) co_return;
  log::debug("SAS Abort received for room " + event.roomId + ". Performing full cleanup.");
  peerAborted_ = true;
  notify();
  co_await abortPairing();
}

}  // namespace qm
