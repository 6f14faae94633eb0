// PairingProvider: binding, the state resets and countdowns, sending signals, the engine's event
// dispatch, and starting to host.
#include "pairing/PairingProvider.h"

#include <exception>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "pairing/JoinCodes.h"
#include "pairing/PairingSignals.h"
#include "pairing/WelcomeWaiter.h"
#include "relay/RelayRoomError.h"
#include "util/Log.h"
#include "util/Spawn.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;

// Hosting waits for the room's channel at most this many polls (about two seconds).
constexpr int kHostConnectPolls = 10;

// Only these six event kinds reach the pairing handlers; onEngineEvent drops every other engine
// event.
bool isPairingEvent(SyncEventType kind) {
  switch (kind) {
    case SyncEventType::identityRequestReceived:
    case SyncEventType::identityReceived:
    case SyncEventType::pairingConfirmReceived:
    case SyncEventType::sasOfferReceived:
    case SyncEventType::sasConfirmedReceived:
    case SyncEventType::sasAbortReceived:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Returns a shared_ptr because the tickers and the engine subscription use weak_from_this, which
// works only on an object owned by a shared_ptr.
std::shared_ptr<PairingProvider> PairingProvider::create(Setup setup) {
  return std::shared_ptr<PairingProvider>(new PairingProvider(std::move(setup)));
}

PairingProvider::PairingProvider(Setup setup)
    : setup_(std::move(setup)),
      tasks_(setup_.executor),
      confirmations_(setup_.executor),
      expiryTicker_(setup_.executor),
      sasSecondsLeft_(static_cast<int>(setup_.timings.sasCountdown / setup_.countdownTick)),
      sasTicker_(setup_.executor) {}

PairingProvider::~PairingProvider() {
  tasks_.cancelAll();
  // A guest still waiting for the welcome is released with false instead of being left suspended.
  if (welcomeWaiter_) welcomeWaiter_->resolve(false);
}

void PairingProvider::bindServices(Bindings bindings) {
  // Every call replaces the bindings. The engine subscription is renewed only when the container
  // is initialized and the engine differs from the one last subscribed to. Until then
  // subscribedEngine_ stays as it was, so a later call tries again.
  const bool engineChanged = bindings.engine != subscribedEngine_;
  bindings_ = std::move(bindings);
  if (!bindings_.containerInitialized || bindings_.engine == nullptr || !engineChanged) return;
  subscribedEngine_ = bindings_.engine;
  eventSubscription_.reset();
  std::weak_ptr<PairingProvider> weak = weak_from_this();
  // The callback holds only a weak pointer, so the subscription never keeps the provider alive.
  eventSubscription_ = bindings_.engine->events().subscribe([weak](const SyncEvent& event) {
    if (auto self = weak.lock()) self->onEngineEvent(event);
  });
  notify();
}

bool PairingProvider::hasHostServices() const { return bindings_.crypto != nullptr && bindings_.sync != nullptr; }

UtcTime PairingProvider::relayNow() const {
  // Uses relay time when a relay clock is bound, otherwise the device clock. The join code's
  // expiry is measured against this clock.
  return bindings_.relayNow ? bindings_.relayNow() : bindings_.deviceClock->now();
}

void PairingProvider::spawn(asio::awaitable<void> op, std::string what) { tasks_.spawn(std::move(op), std::move(what)); }

int PairingProvider::codeSecondsLeft() const {
  if (!codeExpiresAt_) return 0;
  // Rounded up: the countdown shows 1 during the last second and reaches 0 at the expiry itself.
  const auto left = std::chrono::ceil<std::chrono::seconds>(*codeExpiresAt_ - relayNow()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Wraps the signal in the pairing envelope and sends it to the given room with its relay secret.
// Returns false when no sync service is bound or the send reports failure.
asio::awaitable<bool> PairingProvider::sendSignal(json signal, std::string room, std::optional<std::string> secret) {
  if (bindings_.sync == nullptr) co_return false;
  SendOptions options;
  options.room = std::move(room);
  options.secret = std::move(secret);
  json message = pairing_signal::envelope(std::move(signal));
  const bool sent = co_await bindings_.sync->sendEnvelope(std::move(message), std::move(options));
  co_return sent;
}

// ---- state

void PairingProvider::resetPairing(bool skipRevocation) {
  // Unless skipRevocation is set, a held join code is revoked in the background before it is
  // forgotten. abortPairing sets skipRevocation after it has already awaited the revocation.
  if (!skipRevocation && joinCode_ && bindings_.sync != nullptr) {
    SyncService* sync = bindings_.sync;
    spawn(sync->revokeJoinCode(*joinCode_), "PairingProvider: revoke join code");
  }
  joinCode_.reset();
  joinCodeProof_.reset();
  limitMessage_.reset();
  errorMessage_.reset();
  pendingRoom_.reset();
  codeExpiresAt_.reset();
  sas_.reset();
  peerPublicKey_.reset();
  sharedSecret_.reset();
  inviteHostKey_.reset();
  guestCode_.reset();
  activeRoomId_.reset();
  activeRelaySecret_.reset();
  processingRequest_ = offerAccepted_ = awaitingSasConfirmation_ = false;
  isHost_ = isGuest_ = false;
  invalidCode_ = deviceBlocked_ = networkBlocked_ = roomFull_ = false;
  expiryTicker_.stop();
  sasTicker_.stop();
  if (welcomeWaiter_) {
    // exchange clears the member before resolve runs, so anything triggered by the resolution sees
    // no waiter.
    std::exchange(welcomeWaiter_, nullptr)->resolve(false);
  }
  notify();
}

void PairingProvider::clearPeerAborted() {
  if (!peerAborted_) return;
  peerAborted_ = false;
  notify();
}

void PairingProvider::startExpiryTicker() {
  std::weak_ptr<PairingProvider> weak = weak_from_this();
  expiryTicker_.start(setup_.countdownTick, [weak] {
    if (auto self = weak.lock()) self->onExpiryTick();
  });
}

void PairingProvider::onExpiryTick() {
  // Each tick checks the code's expiry against relay time. Once less than a second remains, the
  // hosting attempt is reset; otherwise observers are notified.
  if (codeSecondsLeft() < 1) {
    log::debug("PairingProvider: join code expired; hosting ends");
    resetPairing();
    return;
  }
  notify();
}

void PairingProvider::startSasCountdown() {
  sasSecondsLeft_ = static_cast<int>(setup_.timings.sasCountdown / setup_.countdownTick);
  std::weak_ptr<PairingProvider> weak = weak_from_this();
  sasTicker_.start(setup_.countdownTick, [weak] {
    if (auto self = weak.lock()) self->onSasTick();
  });
}

void PairingProvider::onSasTick() {
  // Counts down one per tick and aborts on the tick after reaching 0. For example, starting at 3,
  // the ticks leave 2, 1 and 0, and the fourth tick aborts.
  if (sasSecondsLeft_ < 1) {
    sasTicker_.stop();
    // The abort is spawned because the tick callback returns void and cannot await.
    spawn(abortPairing(), "PairingProvider: SAS countdown abort");
    return;
  }
  --sasSecondsLeft_;
  notify();
}

void PairingProvider::prepareKeyPair() {
  if (bindings_.crypto == nullptr) return;
  // Only the next runJoin uses this pair, which saves generating one during the join.
  preparedKeyPair_ = bindings_.crypto->generateKeyPair();
}

// ---- events

void PairingProvider::onEngineEvent(const SyncEvent& event) {
  if (!isPairingEvent(event.kind)) return;
  spawn(handleInTurn(weak_from_this(), event), "PairingProvider: " + std::string(toString(event.kind)));
}

// A parameter rather than a capture: the coroutine frame owns it, so it outlives this call.
asio::awaitable<void> PairingProvider::handleInTurn(std::weak_ptr<PairingProvider> weak, SyncEvent event) {
  // The shared pointer held in the frame keeps the provider alive until the handler finishes; if
  // the provider is already gone, the event is dropped.
  auto self = weak.lock();
  if (!self) co_return;
  co_await self->events_.run([&] { return self->handle(std::move(event)); });
}

asio::awaitable<void> PairingProvider::handle(SyncEvent event) {
  switch (event.kind) {
    case SyncEventType::identityRequestReceived: co_await onIdentityRequest(std::move(event)); break;
    case SyncEventType::sasOfferReceived: co_await onSasOffer(std::move(event)); break;
    case SyncEventType::sasConfirmedReceived: co_await onSasConfirmed(std::move(event)); break;
    case SyncEventType::identityReceived: co_await onWelcome(std::move(event)); break;
    case SyncEventType::pairingConfirmReceived: co_await onPairingConfirm(std::move(event)); break;
    case SyncEventType::sasAbortReceived: co_await onSasAbort(std::move(event)); break;
    default: break;
  }
}

// ---- hosting

asio::awaitable<std::optional<std::string>> PairingProvider::startHosting(Room room) {
  // Only a room without a peer can be hosted, and only when both crypto and sync are bound.
  if (room.peerId || !hasHostServices()) co_return std::nullopt;
  peerAborted_ = false;
  pairingSucceeded_ = false;
  generatingInvite_ = true;
  resetPairing();

  SyncService& sync = *bindings_.sync;
  auto connectedHere = [&] {
    return sync.state() == SyncConnectionState::connected && sync.activeRoomId() == room.id;
  };
  asio::steady_timer poll(co_await asio::this_coro::executor);
  // Polls until the sync service is connected to this very room, with at most kHostConnectPolls
  // waits of hostConnectPoll each.
  for (int waits = 0; !connectedHere() && waits < kHostConnectPolls; ++waits) {
    poll.expires_after(setup_.hostConnectPoll);
    co_await poll.async_wait(asio::use_awaitable);
  }
  if (!connectedHere()) {
    log::debug("Pairing blocked: SyncService is still transitioning to new session for " + room.id);
    errorMessage_ = "Connection is busy. Please try again in a moment.";
    generatingInvite_ = false;
    notify();
    co_return std::nullopt;
  }

  isHost_ = true;
  isGuest_ = false;
  activeRoomId_ = room.id;
  activeRelaySecret_ = room.relaySecret;
  errorMessage_.reset();
  joinCode_ = generateJoinCode();
  // The expiry is stored in relay time, the same clock codeSecondsLeft compares it with.
  codeExpiresAt_ = relayNow() + std::chrono::duration_cast<std::chrono::microseconds>(setup_.timings.joinCodeLifetime);
  notify();

  std::exception_ptr unexpected;
  try {
    co_await publishInvite(*joinCode_, room);
  } catch (...) {
    // The exception is held so that generatingInvite_ is cleared and observers are notified before
    // it is rethrown.
    unexpected = std::current_exception();
  }
  generatingInvite_ = false;
  notify();
  if (unexpected) std::rethrow_exception(unexpected);
  // A refused or failed publication resets joinCode_, so the caller then receives nullopt instead
  // of a code.
  co_return joinCode_;
}

// Publishes the invite. It proves the code, makes the host key pair whose public key is sealed
// into the invite along with the room name, and asks the relay to create the invite. Only a
// created invite starts the expiry ticker.
asio::awaitable<void> PairingProvider::publishInvite(std::string code, Room room, bool retried) {
  CryptoService& crypto = *bindings_.crypto;
  SyncService& sync = *bindings_.sync;
  std::optional<RelayRoomError> refusal;
  bool failed = false;
  try {
    const std::string proof = co_await crypto.codeProof(code);
    keyPair_ = crypto.generateKeyPair();
    const SealedInvite sealed = co_await crypto.sealInvite(code, room.name, keyPair_->publicKey);
    joinCodeProof_ = proof;
    // The sealed name travels as a JSON string holding the serialized object, which openInvite
    // parses back; the identity travels as a plain object.
    const json name = json(json{{"ciphertext", sealed.name.ciphertext}, {"nonce", sealed.name.nonce}}.dump());
    const json identity = {{"ciphertext", sealed.identity.ciphertext}, {"nonce", sealed.identity.nonce}};
    const std::optional<CreatedInvite> created = co_await sync.createInvite(code, room.id, name, identity, room.relaySecret);
    if (!created) {
      joinCode_.reset();
      errorMessage_ = "Room authorization failed. Please try again or re-enter the room.";
      notify();
      co_return;
    }
    startExpiryTicker();
    co_return;
  } catch (const RelayRoomError& error) {
    refusal = error;
  } catch (const std::exception& error) {
    log::debug("PairingProvider: publishing the invite failed: " + std::string(error.what()));
    failed = true;
  }

  // There is only one retry: the recursive call passes retried=true, so a second room-full refusal
  // falls through to the error message.
  if (refusal && refusal->roomFull() && !retried) {
    // The relay still counts a former guest: free its slot and try once more.
    try {
      co_await sync.resetAfterKick(room.id, room.relaySecret, room.relaySecret);
    } catch (const std::exception& error) {
      log::debug("PairingProvider: reset before the retry failed: " + std::string(error.what()));
    }
    asio::steady_timer pause(co_await asio::this_coro::executor, setup_.timings.publishRetryDelay);
    co_await pause.async_wait(asio::use_awaitable);
    co_await publishInvite(std::move(code), std::move(room), true);
    co_return;
  }
  // A pairing-limit refusal goes to limitMessage_, any other refusal's text goes to errorMessage_,
  // and other failures get a generic message. In every case the code is dropped.
  if (refusal && refusal->pairingLimit()) {
    limitMessage_ = refusal->message();
  } else if (refusal) {
    errorMessage_ = refusal->message();
  } else if (failed) {
    errorMessage_ = "Initialization failed. Please try again.";
  }
  joinCode_.reset();
  notify();
}

}  // namespace qm
