// The state holder of pairing: the host's join code and invite, the guest's join, the key
// agreement with its six-digit SAS, the key bundle, and the abort that ends an unfinished
// attempt on both devices. Screens (and the CLI) read its fields and rebuild on its
// notifications; every change notifies. One instance per process. Lives on the core loop;
// create it with create() and call it there.
//
// Host: startHosting publishes an invite under a fresh code that lives joinCodeLifetime; a
// guest's identity request with the code's proof is answered with an SAS offer; once the guest
// has confirmed the SAS the host sends the room's keys, and the guest's final confirmation
// stores the room with its new peer. Guest: joinWithCode resolves the code at the relay, joins
// the room under a placeholder key, announces itself and waits guestWelcomeWait for the keys.
// Handlers of the engine's pairing events run one at a time, in arrival order.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "crypto/CryptoService.h"
#include "relay/SyncService.h"
#include "sync/SyncEngine.h"
#include "util/Clock.h"
#include "util/Feed.h"
#include "util/Lane.h"
#include "util/Observable.h"
#include "util/PeriodicTimer.h"
#include "util/TaskGroup.h"
#include "util/Timings.h"
#include "vault/DatabaseService.h"
#include "vault/Room.h"

namespace qm {

class WelcomeWaiter;

// What pairing needs from the room registry and the timeline. Set by whoever owns those
// holders; pairing works with whatever subset is present and treats a missing hook as a
// missing service.
struct PairingRoomHooks {
  std::function<std::optional<Room>()> activeRoom;
  // Makes the room the registry's active room; nullopt clears it.
  std::function<void(std::optional<Room>)> setActiveRoom;
  std::function<boost::asio::awaitable<void>()> loadRooms;
  // Lets the timeline open the room (after the guest stored it).
  std::function<boost::asio::awaitable<void>(Room)> openTimeline;

  bool complete() const { return activeRoom && setActiveRoom && loadRooms && openTimeline; }
};

class PairingProvider : public Observable, public std::enable_shared_from_this<PairingProvider> {
 public:
  struct Setup {
    boost::asio::any_io_executor executor;
    Timings timings{};
    // The code's and the SAS's countdowns advance by this step.
    Millis countdownTick = 1s;
    // Hosting waits up to 10 of these (about two seconds) for the room's channel.
    Millis hostConnectPoll = 200ms;
  };

  // What the bind step hands over; all non-owning. Absent parts are null.
  struct Bindings {
    DatabaseService* database = nullptr;
    CryptoService* crypto = nullptr;
    SyncService* sync = nullptr;
    SyncEngine* engine = nullptr;
    // The relay-corrected clock (room times, the code's expiry) and the device's own clock (the
    // times of the signals that the protocol stamps with it).
    std::function<UtcTime()> relayNow;
    const Clock* deviceClock = &SystemClock::instance();
    std::string deviceId = "unknown";
    bool containerInitialized = false;
    PairingRoomHooks rooms;
  };

  static std::shared_ptr<PairingProvider> create(Setup setup);
  ~PairingProvider() override;

  // Stores the services; once the container is initialised and has an engine, subscribes to the
  // engine's event feed (again, when the engine changed). Notifies when something changed.
  void bindServices(Bindings bindings);

  // ---- host
  // Publishes an invite for the room under a new code and returns it; nothing for a room that
  // already has a peer, when the transport is missing, or when publishing failed (errorMessage
  // or limitMessage then says why). Revokes any earlier code first.
  boost::asio::awaitable<std::optional<std::string>> startHosting(Room room);
  boost::asio::awaitable<void> publishInvite(std::string code, Room room, bool retried = false);

  // ---- guest
  // Generates the key pair the next join will use (the code dialog calls it before the code is
  // complete, so that the derivation is not on the critical path).
  void prepareKeyPair();
  // True when the pairing completed; false on every failure, with the reason in the fields.
  boost::asio::awaitable<bool> joinWithCode(std::string code);
  // The user's "YES": the SAS on both screens match.
  boost::asio::awaitable<void> confirmSas();

  // ---- both sides
  // Ends an unfinished attempt: tells the peer ("sas_abort", bounded), frees the guest's slot on
  // the relay or revokes the host's code, and resets. Does nothing while an abort runs or after
  // a completed pairing.
  boost::asio::awaitable<void> abortPairing();
  // Back to idle; revokes a live code (without waiting) unless skipRevocation.
  void resetPairing(bool skipRevocation = false);
  void clearPeerAborted();

  // Emits once when the host receives the guest's final confirmation.
  Feed<std::monostate>& confirmations() { return confirmations_; }

  // ---- state
  const std::optional<std::string>& joinCode() const { return joinCode_; }
  std::optional<UtcTime> codeExpiresAt() const { return codeExpiresAt_; }
  // Whole seconds until the code expires; 0 without a code or when past.
  int codeSecondsLeft() const;
  bool generatingInvite() const { return generatingInvite_; }
  bool processingRequest() const { return processingRequest_; }
  const std::optional<Room>& pendingRoom() const { return pendingRoom_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  const std::optional<std::string>& limitMessage() const { return limitMessage_; }
  bool deviceBlocked() const { return deviceBlocked_; }
  bool networkBlocked() const { return networkBlocked_; }
  bool invalidCode() const { return invalidCode_; }
  bool roomFull() const { return roomFull_; }
  bool hasGuestCode() const { return guestCode_.has_value(); }
  const std::optional<std::string>& activeRoomId() const { return activeRoomId_; }
  const std::optional<std::string>& sas() const { return sas_; }
  int sasSecondsLeft() const { return sasSecondsLeft_; }
  bool offerAccepted() const { return offerAccepted_; }
  bool awaitingSasConfirmation() const { return awaitingSasConfirmation_; }
  bool pairingSucceeded() const { return pairingSucceeded_; }
  bool peerAborted() const { return peerAborted_; }
  bool aborting() const { return aborting_; }
  bool isHost() const { return isHost_; }
  bool isGuest() const { return isGuest_; }
  bool hasPreparedKeyPair() const { return preparedKeyPair_.has_value(); }

 private:
  explicit PairingProvider(Setup setup);

  bool hasHostServices() const;
  UtcTime relayNow() const;
  boost::asio::awaitable<bool> sendSignal(nlohmann::json signal, std::string room, std::optional<std::string> secret);
  void startExpiryTicker();
  void onExpiryTick();
  void startSasCountdown();
  void onSasTick();
  void spawn(boost::asio::awaitable<void> op, std::string what);
  void onEngineEvent(const SyncEvent& event);
  static boost::asio::awaitable<void> handleInTurn(std::weak_ptr<PairingProvider> weak, SyncEvent event);
  boost::asio::awaitable<void> handle(SyncEvent event);

  // Host (PairingHost.cpp)
  boost::asio::awaitable<void> onIdentityRequest(SyncEvent event);
  boost::asio::awaitable<void> answerIdentityRequest(SyncEvent event, Room room);
  boost::asio::awaitable<void> onSasConfirmed(SyncEvent event);
  boost::asio::awaitable<void> onPairingConfirm(SyncEvent event);

  // Guest (PairingGuest.cpp)
  boost::asio::awaitable<bool> runJoin(std::string code);
  boost::asio::awaitable<void> openInvite(const JoinedRoom& joined, std::string& name);
  boost::asio::awaitable<Room> roomForJoin(const JoinedRoom& joined, std::string name);
  boost::asio::awaitable<void> onSasOffer(SyncEvent event);
  boost::asio::awaitable<void> onWelcome(SyncEvent event);
  boost::asio::awaitable<void> importWelcome(SyncEvent event, Room active);
  void resolveWelcome(bool outcome);

  // Both (PairingAbort.cpp)
  boost::asio::awaitable<void> onSasAbort(SyncEvent event);

  Setup setup_;
  Bindings bindings_;
  SyncEngine* subscribedEngine_ = nullptr;
  Subscription eventSubscription_;
  Lane events_{"pairing events"};
  TaskGroup tasks_;
  Feed<std::monostate> confirmations_;

  // host
  std::optional<std::string> joinCode_;
  std::optional<std::string> joinCodeProof_;
  std::optional<UtcTime> codeExpiresAt_;
  PeriodicTimer expiryTicker_;
  bool generatingInvite_ = false;
  bool processingRequest_ = false;
  std::optional<Room> pendingRoom_;
  // guest
  bool deviceBlocked_ = false;
  bool networkBlocked_ = false;
  bool invalidCode_ = false;
  bool roomFull_ = false;
  std::optional<crypto::X25519KeyPair> preparedKeyPair_;
  std::optional<Bytes> inviteHostKey_;
  std::optional<std::string> guestCode_;
  std::shared_ptr<WelcomeWaiter> welcomeWaiter_;
  bool offerAccepted_ = false;
  // both
  std::optional<std::string> errorMessage_;
  std::optional<std::string> limitMessage_;
  std::optional<crypto::X25519KeyPair> keyPair_;
  std::optional<Bytes> peerPublicKey_;
  std::optional<std::string> activeRoomId_;
  std::optional<std::string> activeRelaySecret_;
  std::optional<SecretBytes> sharedSecret_;
  std::optional<std::string> sas_;
  int sasSecondsLeft_;
  PeriodicTimer sasTicker_;
  bool awaitingSasConfirmation_ = false;
  bool pairingSucceeded_ = false;
  bool peerAborted_ = false;
  bool aborting_ = false;
  bool isHost_ = false;
  bool isGuest_ = false;
};

}  // namespace qm
