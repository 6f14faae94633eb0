// The sync engine: keeps every room's entries in the vault and on the relay in step. It pushes
// entries that are not yet on the relay, pulls what the relay stored while this device was away,
// routes everything the transport delivers into ordered lanes (events per room, pull pages,
// control items), writes delivery states in batches, sends read receipts, decides on kicks and
// unpairs, and runs the history transfer (HistorySyncManager). It reports to the room registry,
// the timeline and pairing only through its event feed of SyncEvent records.
//
// Ordering: the events of one room are handled one at a time in arrival order (15 s each), pull
// pages one at a time (60 s each), control items (acks, receipts, pings, kicks, access loss,
// history signals) one at a time (10 s each); a handler over its limit is abandoned and its lane
// goes on. Push runs of one room never overlap.
//
// Lives on the core loop; create it with create(), call it and dispose() it there. Per-room
// state is keyed by the lower-cased room id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "crypto/CryptoService.h"
#include "crypto/RoomKeyring.h"
#include "network/ConnectivityMonitor.h"
#include "relay/RateLimitService.h"
#include "relay/SyncService.h"
#include "sync/AckBatcher.h"
#include "sync/DebounceTimers.h"
#include "sync/RoomKeySet.h"
#include "sync/SyncEvent.h"
#include "sync/history/HistorySyncManager.h"
#include "util/Clock.h"
#include "util/Feed.h"
#include "util/Lane.h"
#include "util/PeriodicTimer.h"
#include "util/TaskGroup.h"
#include "util/Timings.h"
#include "util/WorkerPool.h"
#include "vault/DatabaseService.h"

namespace qm {

class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
 public:
  // Full pages a pull pass follows although they did not move the room's cursor forward.
  static constexpr int kMaxFollowUpPages = 5;
  // Most entry ids one receipt envelope lists; more go out as several receipts.
  static constexpr std::size_t kReceiptIdsPerEnvelope = 500;

  struct Setup {
    boost::asio::any_io_executor executor;
    DatabaseService* database = nullptr;   // outlives the engine
    SyncService* sync = nullptr;           // outlives the engine
    RateLimitService* rateLimit = nullptr;  // outlives the engine
    // The engine's own CryptoService runs on these workers and reads master secrets through
    // this settings store.
    WorkerPool* workers = nullptr;  // outlives the engine
    std::shared_ptr<SecureStore> secureStore;
    // The operating system's connectivity; none in tests that do not need it.
    std::shared_ptr<ConnectivityMonitor> connectivity;
    std::string deviceId = "unknown";
    Timings timings{};
    const Clock* clock = &SystemClock::instance();
  };

  // Subscribes to the transport's feeds and to connectivity and starts the periodic full sync.
  static std::shared_ptr<SyncEngine> create(Setup setup);
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // Every change the engine reports. Closed (nothing more published) after dispose().
  Feed<SyncEvent>& events() { return events_; }

  // One sync pass for a room: publish it when the relay does not know it yet, pull the active
  // room from its cursor (in the background), push its pending entries, and start the history
  // transfer when the channel is connected to it. Does nothing for a room that is cooling down,
  // unknown, waiting for its keys or local only. Called when a room is opened or created, after
  // pairing, on resume, by sync all and by gap recovery. Errors of the push reach the caller.
  boost::asio::awaitable<void> syncRoom(std::string room);
  // Queues a push run for the room and resumes when it has ended. Runs of one room never
  // overlap. `traceId` names the entry whose send is measured.
  boost::asio::awaitable<void> push(std::string room, std::optional<std::string> traceId = std::nullopt);
  // Syncs the active room (waiting for it), then queues a push run for every other room that is
  // not local only, in the room list's order.
  boost::asio::awaitable<void> syncAll();
  // Forgets which rooms were synced or pulled and syncs the active room again; unless
  // `activeOnly`, also restarts the periodic timer around a sync all.
  boost::asio::awaitable<void> syncEverything(bool activeOnly = false);
  // After the application was paused: syncs the active room when the transport is bound to one
  // (its reconnect brings the rest), else pushes every room.
  boost::asio::awaitable<void> resume(bool boundToRoom);

  // The engine's per-room markers, for the registry and pairing. A room is "kicking" while this
  // device resets or deletes it (incoming kicks, unpairs and access loss are ignored) and
  // "transitioning" while this device's own kick is in flight (the tie-breaker decides crossing
  // kicks).
  void markKicking(const std::string& room, bool on) { kicking_.set(room, on); }
  void markTransitioning(const std::string& room, bool on) { transitioning_.set(room, on); }
  bool isKicking(const std::string& room) const { return kicking_.contains(room); }
  bool isTransitioning(const std::string& room) const { return transitioning_.contains(room); }
  // A pull of the room has run to its last page since the channel last connected, and none runs
  // now: what the relay held for this device is in the vault. Its end is announced by a
  // localUpdated event of the room.
  bool pullPassEnded(const std::string& room) const { return pulled_.contains(room) && !pulling_.contains(room); }
  // Forgets that the room was pulled (or is being pulled), so that its next sync pulls again.
  void forgetPulled(const std::string& room);

  // Starts a history transfer for the room on purpose (after pairing: the joining device with
  // isInvitee true, the host with false); it replaces a request still waiting for an answer.
  void triggerHistorySync(const std::string& room, bool isInvitee);

  // Removes a room after a kick: unless forced, a room within its immunity (reset less than
  // 120 s ago, or waiting for a pair) stays. Otherwise: the secret of its current key goes, a
  // history transfer of it stops, its channel closes, the engine forgets it, the vault deletes
  // it with its entries and keys, and `kicked` is emitted. The user's own delete forces it.
  boost::asio::awaitable<void> deleteRoomAfterKick(std::string room, std::optional<Room> record = std::nullopt,
                                                   bool force = false);

  // Sends the room's read receipts now (the timeline asks when a room is shown).
  boost::asio::awaitable<void> sendReceipts(std::string room);
  // The entry with its text, decrypted with the engine's crypto service under whichever of the
  // room's keys opens it; unchanged when none does.
  boost::asio::awaitable<Entry> decryptEntry(Entry entry);

  // Stops everything: subscriptions and timers end, running work is cancelled (waiting a
  // bounded time), pending delivery states are written, the history manager is disposed and
  // the event feed is closed.
  boost::asio::awaitable<void> dispose();
  // The part of dispose() that needs no wait (for the power wipe and destructors): nothing new
  // starts, timers and subscriptions end, running work is asked to stop, the feed closes.
  // Delivery states not yet written stay unwritten (their entries are sent again later and
  // the relay keeps one copy).
  void stop();

  HistorySyncManager& history() { return *history_; }
  CryptoService& crypto() { return crypto_; }
  const std::string& deviceId() const { return deviceId_; }
  // The highest relay sequence seen in a room (row notifications and own stored rows), if any.
  std::optional<std::int64_t> lastServerSeq(const std::string& room) const;

 private:
  explicit SyncEngine(Setup setup);
  void wire();

  // ---- dispatch (SyncEngine.cpp)
  void onIncoming(const nlohmann::json& item);
  boost::asio::awaitable<void> dispatch(nlohmann::json item);
  boost::asio::awaitable<void> runInRoomLane(std::string laneKey, nlohmann::json item, std::string room,
                                             std::string traceId);
  void onConnectionState(SyncConnectionState state);
  void onConnectivity(const Connectivity& kinds);
  void emit(SyncEventType kind, std::string subject, std::string roomId, std::optional<nlohmann::json> data = {},
            std::optional<Entry> entry = {});
  void spawn(boost::asio::awaitable<void> op, std::string what);
  bool isActiveRoom(const std::string& room) const;
  std::string maskedFor(const Room& room) const;

  // ---- push (SyncEnginePush.cpp)
  boost::asio::awaitable<void> runPush(std::string room, std::optional<std::string> traceId);
  boost::asio::awaitable<void> runSyncRoom(Room stored);
  boost::asio::awaitable<void> startPull(Room room);

  // ---- pull and access loss (SyncEnginePull.cpp)
  boost::asio::awaitable<void> handlePullPage(nlohmann::json page);
  boost::asio::awaitable<void> handleAccessLoss(nlohmann::json item);
  // The entry a received event stands for, as this device stores it; none for signals.
  std::optional<Entry> entryFromEvent(const nlohmann::json& event, const nlohmann::json& envelope, const Room& room) const;

  // ---- envelopes, acks and receipts (SyncEngineSignals.cpp)
  boost::asio::awaitable<void> handleEvent(nlohmann::json item, std::string room);
  boost::asio::awaitable<void> handleControl(nlohmann::json item, std::string room);
  boost::asio::awaitable<void> handleAck(nlohmann::json item, std::string room);
  boost::asio::awaitable<void> handleReceipt(nlohmann::json item, std::string room);
  boost::asio::awaitable<void> handlePing(nlohmann::json item, std::string room);
  void forwardHistorySignal(const nlohmann::json& item, const std::string& room);
  void noteServerSeq(const std::string& room, std::int64_t seq);
  void scheduleReceipts(const std::string& room) { receiptTimers_.schedule(room); }
  // Starts a history transfer that nobody asked for explicitly (connecting, a sync pass, a ping
  // or pong): only for a room with its keys and a paired peer.
  boost::asio::awaitable<void> startHistoryIfPaired(std::string room);

  // ---- kicks and unpairs (SyncEngineKicks.cpp)
  boost::asio::awaitable<void> reconcileOwnKick(nlohmann::json item, std::string room);
  // True (with a log line) when our own kick or unpair of the room is still in its tie-breaker
  // window, so that seeing it come back must not remove the peer yet.
  bool keepsPeerDuringOwnKick(const std::string& room, const std::string& type) const;
  boost::asio::awaitable<void> handleLiveKick(nlohmann::json item, std::string room);
  // True when the rest of the page must not be handled.
  boost::asio::awaitable<bool> handlePulledKick(const nlohmann::json& item, const Room& room);
  // The era check: a room reset after a kick accepts only items signed with its current secret.
  boost::asio::awaitable<bool> passesEraCheck(const nlohmann::json& item, const Room& room);
  // True when this device wins a crossing kick (its masked id is the greater text).
  bool winsTieBreak(const std::string& sender) const;
  void forgetRoom(const std::string& room);

  boost::asio::any_io_executor executor_;
  DatabaseService& database_;
  SyncService& sync_;
  RateLimitService& rateLimit_;
  std::shared_ptr<ConnectivityMonitor> connectivity_;
  std::string deviceId_;
  Timings timings_;
  const Clock& clock_;
  CryptoService crypto_;
  RoomKeyring keyring_;
  TaskGroup tasks_;

  Feed<SyncEvent> events_;
  std::map<std::string, std::shared_ptr<Lane>> roomLanes_;  // by room id as received, or "default"
  Lane pullLane_;
  Lane controlLane_;
  std::map<std::string, std::shared_ptr<Lane>> pushChains_;  // by room key
  RoomKeySet inSync_, pulling_, pulled_, transitioning_, kicking_;
  std::map<std::string, int> followUps_;               // by room key
  std::map<std::string, std::int64_t> lastServerSeq_;  // by room key
  AckBatcher acks_;
  DebounceTimers receiptTimers_;
  PeriodicTimer fullSync_;
  std::shared_ptr<HistorySyncManager> history_;
  Subscription incomingSubscription_, stateSubscription_, connectivitySubscription_;
  bool disposed_ = false;
};

}  // namespace qm
