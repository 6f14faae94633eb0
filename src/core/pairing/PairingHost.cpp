// PairingProvider, the host's handlers: the guest's identity request (answered with the SAS
// offer), its SAS confirmation (answered with the key bundle) and its final confirmation (the
// room is stored with its new peer).
#include <exception>

#include "crypto/KeyAgreement.h"
#include "crypto/Primitives.h"
#include "pairing/KeyBundleBuilder.h"
#include "pairing/PairingProvider.h"
#include "pairing/PairingSignals.h"
#include "sync/JsonFields.h"
#include "util/Log.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
namespace jf = json_fields;

// Compares room ids case-insensitively, byte by byte. For example, "AB-1" and "ab-1" match, while
// ids of different length never do.
bool sameRoom(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Handles a guest's identity request. It runs only while a code is held and no SAS awaits
// confirmation, so a second guest cannot replace the first mid-comparison. The event's room id, or
// the active room's id when the event has none, must match the active room and exist in the
// database.
asio::awaitable<void> PairingProvider::onIdentityRequest(SyncEvent event) {
  const Bindings& b = bindings_;
  if (!joinCode_ || b.crypto == nullptr || b.sync == nullptr || b.database == nullptr || awaitingSasConfirmation_) {
    co_return;
  }
  const std::optional<Room> registryRoom = b.rooms.activeRoom ? b.rooms.activeRoom() : std::nullopt;
  std::string roomId = event.roomId;
  if (roomId.empty() && registryRoom) roomId = registryRoom->id;
  if (roomId.empty() || (registryRoom && !sameRoom(registryRoom->id, roomId))) co_return;

  // processingRequest_ is cleared on each early exit. After an offer is sent it stays set until
  // the pairing completes or resets.
  processingRequest_ = true;
  notify();
  const std::optional<Room> room = co_await b.database->getRoom(roomId);
  if (!room) {
    processingRequest_ = false;
    notify();
    co_return;
  }
  co_await answerIdentityRequest(std::move(event), *room);
}

asio::awaitable<void> PairingProvider::answerIdentityRequest(SyncEvent event, Room room) {
  CryptoService& crypto = *bindings_.crypto;
  const json data = event.data.value_or(json::object());
  const std::string code = *joinCode_;
  // The proof cached by publishInvite is reused and is recomputed only when none was stored.
  std::string expected = joinCodeProof_.value_or("");
  if (expected.empty()) expected = co_await crypto.codeProof(code);

  // A request made with another code, or whose key is not bound to this code, gets no answer:
  // the host keeps waiting and its code keeps counting down.
  const std::optional<Bytes> guestKey = data.contains("public_key") ? crypto::publicKeyFromJson(data["public_key"]) : std::nullopt;
  const std::string proof = jf::text(data, "code_hash").value_or("");
  const std::string signature = jf::text(data, "signature").value_or("");
  // constantTimeEquals keeps the comparison time from revealing how much of the proof matched.
  if (!guestKey || !crypto::constantTimeEquals(proof, expected) ||
      !crypto::verifyPublicKeySignature(code, *guestKey, signature)) {
    processingRequest_ = false;
    notify();
    co_return;
  }

  try {
    // The key pair from publishInvite is reused, because its public key went sealed into the
    // invite that the guest checks the offer against. A new pair is generated only when none
    // exists.
    if (!keyPair_) keyPair_ = crypto.generateKeyPair();
    sharedSecret_ = crypto.computeSharedSecret(*keyPair_, *guestKey);
    peerPublicKey_ = *guestKey;
    sas_ = co_await crypto.computeSas(*sharedSecret_);
    log::debug("Host calculated SAS: " + *sas_);
    awaitingSasConfirmation_ = true;
    startSasCountdown();
    notify();

    // The requesting subject becomes the pending peer, and onSasConfirmed and onPairingConfirm
    // accept events only from that subject.
    Room pending = room;
    pending.peerId = event.subject;
    pendingRoom_ = pending;

    json offer = pairing_signal::make(pairing_signal::kSasOffer, room.id, bindings_.deviceId, relayNow());
    offer["public_key"] = crypto::publicKeyToJson(keyPair_->publicKey);
    offer["signature"] = crypto.signPublicKey(code, keyPair_->publicKey);
    co_await sendSignal(std::move(offer), room.id, room.relaySecret);
    // When the offer has been sent, the handler returns with processingRequest_ still set; only a
    // thrown error falls through to clear it.
    co_return;
  } catch (const std::exception& error) {
    log::debug("PairingProvider: answering the identity request failed: " + std::string(error.what()));
  }
  processingRequest_ = false;
  notify();
}

// Handles the guest's SAS confirmation. It stops the countdown, seals the key bundle under the
// shared secret, and sends it in the welcome together with the host key signed for the join code.
// Any failure aborts the attempt.
asio::awaitable<void> PairingProvider::onSasConfirmed(SyncEvent event) {
  const Bindings& b = bindings_;
  if (!awaitingSasConfirmation_ || !pendingRoom_ || b.crypto == nullptr || b.sync == nullptr ||
      b.database == nullptr || !sharedSecret_) {
    log::debug(std::string("Ignoring sas_confirmed: State invalid (waiting=") +
               (awaitingSasConfirmation_ ? "true" : "false") + ")");
    co_return;
  }
  if (event.subject != pendingRoom_->peerId.value_or("")) co_return;

  sasTicker_.stop();
  awaitingSasConfirmation_ = false;
  notify();

  bool failed = false;
  try {
    const Room pending = *pendingRoom_;
    const SealedText bundle = co_await buildKeyBundle(*b.database, *b.crypto, pending, *sharedSecret_);
    if (!keyPair_) keyPair_ = b.crypto->generateKeyPair();
    json welcome = pairing_signal::make(pairing_signal::kIdentityWelcome, pending.id, b.deviceId, relayNow());
    welcome["public_key"] = crypto::publicKeyToJson(keyPair_->publicKey);
    welcome["signature"] = b.crypto->signPublicKey(joinCode_.value_or(""), keyPair_->publicKey);
    welcome["identity"] = {{"ciphertext", bundle.ciphertext}, {"nonce", bundle.nonce}};
    co_await sendSignal(std::move(welcome), pending.id, pending.relaySecret);
  } catch (const std::exception& error) {
    log::debug("PairingProvider: sending the key bundle failed: " + std::string(error.what()));
    failed = true;
  }
  if (failed) co_await abortPairing();
}

// This is the host's last step. It marks success before awaiting anything, so abortPairing returns
// early from then on, and it clears the SAS state. A failed save is only logged, and the room is
// still made active and synced.
asio::awaitable<void> PairingProvider::onPairingConfirm(SyncEvent event) {
  const Bindings& b = bindings_;
  if (!pendingRoom_ || b.database == nullptr || b.engine == nullptr || !b.rooms.complete()) {
    log::debug("pairing_confirm ignored: State invalid (pending=" + (pendingRoom_ ? pendingRoom_->id : "null") + ")");
    co_return;
  }
  // The final confirmation must come from the guest whose SAS was confirmed.
  if (event.subject != pendingRoom_->peerId.value_or("")) co_return;

  pairingSucceeded_ = true;
  confirmations_.publish({});
  Room room = *pendingRoom_;
  room.lastKickAt.reset();
  pendingRoom_.reset();
  processingRequest_ = false;
  sas_.reset();
  offerAccepted_ = false;
  awaitingSasConfirmation_ = false;
  sasTicker_.stop();

  bool failed = false;
  try {
    try {
      co_await b.database->saveRoom(room);
    } catch (const std::exception& error) {
      log::debug("PairingProvider: storing the paired room failed: " + std::string(error.what()));
    }
    b.rooms.setActiveRoom(room);
    pairingSucceeded_ = true;
    co_await b.rooms.loadRooms();
    // This reset revokes the used join code in the background, because joinCode_ is still held at
    // this point.
    resetPairing();
    b.engine->triggerHistorySync(room.id, false);
    // The room is confirmed with its peer now: a sync pass pulls it and marks it synced.
    SyncEngine* engine = b.engine;
    spawn(engine->syncRoom(room.id), "PairingProvider: sync after pairing");
  } catch (const std::exception& error) {
    log::debug("PairingProvider: completing the pairing failed: " + std::string(error.what()));
    failed = true;
  }
  if (failed) co_await abortPairing();
}

}  // namespace qm
