// PairingProvider, the guest's side: joining with a code, the SAS offer, the user's
// confirmation and the host's welcome with the room's keys.
#include <exception>

#include "crypto/KeyAgreement.h"
#include "crypto/TextSeal.h"
#include "pairing/PairingProvider.h"
#include "pairing/PairingSignals.h"
#include "pairing/WelcomeWaiter.h"
#include "relay/JoinCode.h"
#include "relay/RelayRoomError.h"
#include "sync/JsonFields.h"
#include "util/Base64.h"
#include "util/BoundedJson.h"
#include "util/Log.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
namespace jf = json_fields;

constexpr std::string_view kJoinedRoomName = "Joined Room";

// Reads a sealed payload from an object with string fields ciphertext and nonce. If either field
// is missing, the result is nullopt rather than an error.
std::optional<SealedText> sealedFrom(const json& value) {
  const auto ciphertext = jf::text(value, "ciphertext");
  const auto nonce = jf::text(value, "nonce");
  if (!ciphertext || !nonce) return std::nullopt;
  return SealedText{*ciphertext, *nonce};
}

}  // namespace

// This is the guest's entry point. It clears any previous attempt and then runs the join; the
// services and room bindings must all be present or it returns false at once.
asio::awaitable<bool> PairingProvider::joinWithCode(std::string code) {
  const Bindings& b = bindings_;
  if (b.sync == nullptr || b.crypto == nullptr || b.database == nullptr || !b.rooms.complete()) co_return false;
  peerAborted_ = false;
  pairingSucceeded_ = false;
  resetPairing();
  isGuest_ = true;
  isHost_ = false;

  std::optional<RelayRoomError> refusal;
  bool failed = false;
  bool outcome = false;
  try {
    outcome = co_await runJoin(normaliseJoinCode(code));
  } catch (const RelayRoomError& error) {
    refusal = error;
  } catch (const std::exception& error) {
    log::debug("PairingProvider: joining failed: " + std::string(error.what()));
    failed = true;
  }
  // The refusal flags are exclusive and are checked in priority order: device, network, invalid
  // code, room full. For example, a refusal that is both network-blocked and room-full sets only
  // networkBlocked_.
  if (refusal) {
    deviceBlocked_ = refusal->deviceBlocked();
    networkBlocked_ = !deviceBlocked_ && refusal->networkBlocked();
    invalidCode_ = !deviceBlocked_ && !networkBlocked_ && refusal->invalidCode();
    roomFull_ = !deviceBlocked_ && !networkBlocked_ && !invalidCode_ && refusal->roomFull();
    errorMessage_ = refusal->message();
  } else if (failed) {
    errorMessage_ = "Failed to join room. Please check your connection.";
  }
  // The !pairingSucceeded_ check keeps a failure raised after the keys were imported from tearing
  // down a room that is already paired.
  if ((refusal || failed) && activeRoomId_ && !pairingSucceeded_) {
    // A failure after the relay join leaves nothing behind: the room is left and the slot freed.
    b.rooms.setActiveRoom(std::nullopt);
    co_await b.sync->leaveRoom();
    co_await abortPairing();
  }
  if (refusal || failed) {
    welcomeWaiter_.reset();
    notify();
    co_return false;
  }
  co_return outcome;
}

// The guest's steps run in this order: prove the code, take a key pair, join the relay room, open
// the invite, and load or build the room. It then connects, sends the identity request and waits
// for the welcome.
asio::awaitable<bool> PairingProvider::runJoin(std::string code) {
  const Bindings& b = bindings_;
  CryptoService& crypto = *b.crypto;
  guestCode_ = code;
  notify();

  const std::string proof = co_await crypto.codeProof(code);
  // A key pair made ahead of time by prepareKeyPair is used once and then dropped, so a later join
  // generates a fresh one.
  crypto::X25519KeyPair pair = preparedKeyPair_ ? std::move(*preparedKeyPair_) : crypto.generateKeyPair();
  preparedKeyPair_.reset();

  const std::optional<JoinedRoom> joined = co_await b.sync->joinRoom(code);
  if (!joined || joined->roomId.empty()) {
    guestCode_.reset();
    co_await abortPairing();
    co_return false;
  }
  // From here on, abortPairing and joinWithCode use these fields to find the room to leave.
  activeRoomId_ = joined->roomId;
  activeRelaySecret_ = joined->relaySecret;
  keyPair_ = std::move(pair);

  std::string name(kJoinedRoomName);
  co_await openInvite(*joined, name);
  const Room room = co_await roomForJoin(*joined, std::move(name));
  b.rooms.setActiveRoom(room);

  const bool connected =
      co_await b.sync->connect(room.id, b.deviceId, room.participantId, room.relaySecret);
  if (!connected) {
    b.rooms.setActiveRoom(std::nullopt);
    co_await abortPairing();
    co_return false;
  }

  // The waiter exists before the request is sent, so a welcome handled before wait() begins still
  // finds a pending waiter in onWelcome.
  auto waiter = std::make_shared<WelcomeWaiter>(co_await asio::this_coro::executor);
  welcomeWaiter_ = waiter;
  guestCode_ = code;
  json request = pairing_signal::make(pairing_signal::kIdentityRequest, room.id, b.deviceId, b.deviceClock->now());
  // code_hash shows that the guest knows the code without sending the code itself. The signature
  // binds this public key to the code, and the host checks both before answering.
  request["code_hash"] = proof;
  request["public_key"] = crypto::publicKeyToJson(keyPair_->publicKey);
  request["signature"] = crypto.signPublicKey(code, keyPair_->publicKey);
  co_await sendSignal(std::move(request), room.id, room.relaySecret);

  // The outcome is true only through resolveWelcome(true) at the end of importWelcome.
  // resetPairing and a failed import resolve it as false.
  const bool outcome = co_await waiter->wait(setup_.timings.guestWelcomeWait);
  // A false outcome without a success leaves the room and aborts. If importWelcome already set
  // pairingSucceeded_, nothing is undone.
  if (!outcome && !pairingSucceeded_) {
    b.rooms.setActiveRoom(std::nullopt);
    co_await b.sync->leaveRoom();
    co_await abortPairing();
  }
  // The member is cleared only if no later join has replaced it with its own waiter.
  if (welcomeWaiter_ == waiter) welcomeWaiter_.reset();
  keyPair_.reset();
  guestCode_.reset();
  if (outcome) {
    // On success the attempt's state is cleared and the room list is reloaded. A guest never holds
    // joinCode_, so this reset revokes nothing.
    resetPairing();
    co_await b.rooms.loadRooms();
  }
  co_return outcome;
}

// Decrypts the invite with a key derived from the typed code. The room name is a JSON string
// holding a sealed object and replaces the default name. The host key, base64 inside its own seal,
// is kept only when it decodes to 32 bytes, for checking against the SAS offer.
asio::awaitable<void> PairingProvider::openInvite(const JoinedRoom& joined, std::string& name) {
  CryptoService& crypto = *bindings_.crypto;
  // A wrong or damaged invite never fails the join: it only costs the room its name, or the
  // comparison of the host's key with the one in the SAS offer.
  try {
    const SecretBytes pairingKey = co_await crypto.derivePairingKey(*guestCode_);
    if (joined.name.is_string()) {
      const std::optional<SealedText> sealed = sealedFrom(parseBoundedJson(joined.name.get<std::string>()));
      if (sealed) {
        const std::string opened = co_await crypto.openText(sealed->ciphertext, sealed->nonce, pairingKey);
        // A failed decryption comes back as the kDecryptionFailed value, which is checked before
        // the result is used.
        if (opened != crypto::kDecryptionFailed) name = opened;
      }
    }
    const std::optional<SealedText> identity = sealedFrom(joined.identity);
    if (identity) {
      const std::string opened = co_await crypto.openText(identity->ciphertext, identity->nonce, pairingKey);
      const std::optional<Bytes> key = base64Decode(opened);
      if (opened != crypto::kDecryptionFailed && key && key->size() == 32) inviteHostKey_ = *key;
    }
  } catch (const std::exception& error) {
    log::debug("PairingProvider: the invite could not be opened: " + std::string(error.what()));
  }
}

asio::awaitable<Room> PairingProvider::roomForJoin(const JoinedRoom& joined, std::string name) {
  const std::optional<Room> stored = co_await bindings_.database->getRoom(joined.roomId);
  if (stored) {
    // This device rejoins a room it already holds: everything stays but its participant id.
    Room room = *stored;
    room.participantId = newUuidV4();
    co_return room;
  }
  // A new room gets a placeholder key reference, made of the pending prefix plus the room id,
  // until the welcome's bundle supplies the real one. It also starts with a sync cursor of "0" and
  // offline status.
  Room room;
  room.id = joined.roomId;
  room.name = std::move(name);
  room.createdAt = relayNow();
  room.roomKeyRef = std::string(kPendingKeyRefPrefix) + joined.roomId;
  room.lastSyncCursor = "0";
  room.status = std::string(room_status::kOffline);
  room.relaySecret = joined.relaySecret;
  room.participantId = newUuidV4();
  co_return room;
}

// Only the first resolution counts, so a late call cannot change an outcome that was already
// given.
void PairingProvider::resolveWelcome(bool outcome) {
  if (welcomeWaiter_ && !welcomeWaiter_->resolved()) welcomeWaiter_->resolve(outcome);
}

// Handles the host's SAS offer. The offer must name the active or pending room and carry a public
// key matching the invite's key when there was one. It must also be signed for the typed code; any
// other offer is dropped silently and the guest keeps waiting.
asio::awaitable<void> PairingProvider::onSasOffer(SyncEvent event) {
  const Bindings& b = bindings_;
  if (b.crypto == nullptr || !keyPair_ || !guestCode_ || b.sync == nullptr) co_return;
  std::optional<Room> room = b.rooms.activeRoom ? b.rooms.activeRoom() : std::nullopt;
  if (!room) room = pendingRoom_;
  const json data = event.data.value_or(json::object());
  if (!room || jf::text(data, "room_id").value_or("") != room->id) co_return;

  const std::optional<Bytes> hostKey = data.contains("public_key") ? crypto::publicKeyFromJson(data["public_key"]) : std::nullopt;
  if (!hostKey) co_return;
  if (inviteHostKey_ && *inviteHostKey_ != *hostKey) co_return;
  if (!crypto::verifyPublicKeySignature(*guestCode_, *hostKey, jf::text(data, "signature").value_or(""))) co_return;

  bool failed = false;
  try {
    // The shared secret and the SAS both derive from this device's key pair and the host's key.
    // Both screens show the same SAS only if neither key was swapped in transit.
    sharedSecret_ = b.crypto->computeSharedSecret(*keyPair_, *hostKey);
    peerPublicKey_ = *hostKey;
    sas_ = co_await b.crypto->computeSas(*sharedSecret_);
    startSasCountdown();
    offerAccepted_ = true;
    log::debug("Guest calculated SAS: " + *sas_);
    notify();
  } catch (const std::exception& error) {
    log::debug("PairingProvider: the SAS offer failed: " + std::string(error.what()));
    failed = true;
  }
  if (failed) co_await abortPairing();
}

// Sends the guest's confirmation once the user has compared the SAS. It stops the countdown first
// so the countdown cannot abort a confirmed pairing; a send that fails ends the attempt.
asio::awaitable<void> PairingProvider::confirmSas() {
  const Bindings& b = bindings_;
  const std::optional<Room> room = b.rooms.activeRoom ? b.rooms.activeRoom() : std::nullopt;
  if (!offerAccepted_ || !room || b.sync == nullptr) {
    log::debug(std::string("confirmSas ignored: No offer or room. isOffer=") + (offerAccepted_ ? "true" : "false"));
    co_return;
  }
  sasTicker_.stop();
  notify();
  json confirmed = pairing_signal::make(pairing_signal::kSasConfirmed, room->id, b.deviceId, b.deviceClock->now());
  const bool sent = co_await sendSignal(std::move(confirmed), room->id, room->relaySecret);
  if (!sent) co_await abortPairing();
}

// Accepts the welcome only while a waiter is pending and after an accepted SAS offer, which set
// sharedSecret_. The host key must equal the one from that offer and, while the code is known, be
// signed for it.
asio::awaitable<void> PairingProvider::onWelcome(SyncEvent event) {
  const Bindings& b = bindings_;
  const std::optional<Room> active = b.rooms.activeRoom ? b.rooms.activeRoom() : std::nullopt;
  const bool waiting = welcomeWaiter_ && !welcomeWaiter_->resolved();
  if (!waiting || !active || !keyPair_ || b.crypto == nullptr || b.database == nullptr || b.sync == nullptr ||
      b.engine == nullptr || !sharedSecret_) {
    log::debug(std::string("Ignoring identity_welcome: State invalid (completer=") +
               (welcomeWaiter_ ? "true" : "false") + ", secret=" + (sharedSecret_ ? "true" : "false") + ")");
    co_return;
  }
  const json data = event.data.value_or(json::object());
  const std::optional<Bytes> hostKey = data.contains("public_key") ? crypto::publicKeyFromJson(data["public_key"]) : std::nullopt;
  if (!hostKey || !peerPublicKey_ || *hostKey != *peerPublicKey_) co_return;
  if (guestCode_ && !crypto::verifyPublicKeySignature(*guestCode_, *hostKey, jf::text(data, "signature").value_or(""))) {
    co_return;
  }

  std::optional<std::string> limit;
  try {
    co_await importWelcome(std::move(event), *active);
  } catch (const std::exception& error) {
    log::debug("PairingProvider: importing the welcome failed: " + std::string(error.what()));
    // An error whose message contains QM_ROOM_LIMIT_PAIRING shows the pairing-limit notice;
    // importWelcome throws this when the final confirmation is not sent. Every import failure
    // resolves the waiter as false.
    if (std::string_view(error.what()).find("QM_ROOM_LIMIT_PAIRING") != std::string_view::npos) {
      limit = "Room pairing limit reached (7 successful pairings per 24h). Try again later.";
    }
    resolveWelcome(false);
  }
  if (limit) {
    limitMessage_ = limit;
    notify();
  }
}

// Opens the bundle with the shared secret and saves the room with the imported active key, the
// relay secret and the host as its peer. Each imported key row is saved after that. The room is
// stored before the confirmation is sent, so pairingSucceeded_ is already true if that send fails.
asio::awaitable<void> PairingProvider::importWelcome(SyncEvent event, Room active) {
  const Bindings& b = bindings_;
  const json data = event.data.value_or(json::object());
  const std::optional<SealedText> bundle = sealedFrom(data.value("identity", json::object()));
  if (!bundle) throw crypto::KeyBundleError("The welcome carries no key bundle");
  const ImportedKeyBundle imported = co_await b.crypto->importKeyBundle(*bundle, *sharedSecret_, active.id);

  Room room = active;
  room.roomKeyRef = imported.activeKeyRef;
  room.peerId = event.subject;
  room.relaySecret = imported.relaySecret;
  room.createdAt = relayNow();
  room.isPublished = true;
  room.lastKickAt.reset();
  co_await b.database->saveRoom(room);
  for (const RoomKeyRow& row : imported.rows) co_await b.database->saveRoomKeyRow(row);
  log::debug("Keys imported. Room: " + room.id + ". Pairing SUCCESS.");
  pairingSucceeded_ = true;

  co_await b.rooms.loadRooms();
  b.rooms.setActiveRoom(room);
  co_await b.rooms.openTimeline(room);

  try {
    co_await b.sync->publishRoom(room.id, room.relaySecret);
  } catch (const std::exception& error) {
    log::debug("Guest server registration failed (non-critical): " + std::string(error.what()));
  }
  json confirm = pairing_signal::make(pairing_signal::kPairingConfirm, room.id, b.deviceId, relayNow());
  const bool sent = co_await sendSignal(std::move(confirm), room.id, room.relaySecret);
  if (!sent) throw std::runtime_error("QM_ROOM_LIMIT_PAIRING");

  pairingSucceeded_ = true;
  // The invited side's history request goes first. The sync pass starts a request of its own
  // when none runs yet; the explicit one would then replace it, and the host, already donating
  // for the replaced request, would ignore the new one until both time out.
  SyncEngine* engine = b.engine;
  engine->triggerHistorySync(room.id, true);
  spawn(engine->syncRoom(room.id), "PairingProvider: sync after pairing");
  resolveWelcome(true);
}

}  // namespace qm
