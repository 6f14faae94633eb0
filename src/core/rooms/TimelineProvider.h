// The timeline of the one open room: the state holder behind the chat screen. It holds the
// room's entries newest first (at most 300), merges the sync engine's live events without
// reading the vault again, sends messages optimistically (listed at once; sealed, stored and
// pushed in the background), produces each entry's display text, and reloads the room every
// 15 s and on resume. Notifications of event bursts and decryptions are coalesced to one per
// 16 ms; user-visible changes notify at once. Lives on the core loop; create it with create()
// and call it there. Its services arrive through bindServices().
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "crypto/CryptoService.h"
#include "relay/NetworkTimeService.h"
#include "sync/SyncEngine.h"
#include "util/Clock.h"
#include "util/Feed.h"
#include "util/Observable.h"
#include "util/PeriodicTimer.h"
#include "util/TaskGroup.h"
#include "util/Timings.h"
#include "vault/DatabaseService.h"
#include "vault/Entry.h"
#include "vault/Room.h"

namespace qm {

// The one error send() reports to its caller.
inline constexpr std::string_view kOfflineLimitMessage = "Offline message limit reached.";
// Display-text markers: a text no key of the room opens, a decryption that threw, and the text
// shown while nothing can be tried yet.
inline constexpr std::string_view kEncryptedMarker = "[Encrypted]";
inline constexpr std::string_view kErrorMarker = "[Error]";
inline constexpr std::string_view kPendingText = "...";

class OfflineLimitReached : public std::runtime_error {
 public:
  OfflineLimitReached() : std::runtime_error(std::string(kOfflineLimitMessage)) {}
};

class TimelineProvider : public Observable, public std::enable_shared_from_this<TimelineProvider> {
 public:
  // Most entries held; the vault query returns at most 100 of them per reload.
  static constexpr std::size_t kMaxEntries = 300;
  // A relay room with more pending entries than this refuses new messages.
  static constexpr std::int64_t kMaxPending = 24;

  struct Setup {
    boost::asio::any_io_executor executor;
    Timings timings{};
    // The local clock: the times of entries in local-only rooms.
    const Clock* clock = &SystemClock::instance();
  };

  // What the bind step receives from the service container; the holder binds once the
  // container is initialised and has an engine.
  struct Bindings {
    bool initialized = false;
    DatabaseService* database = nullptr;
    CryptoService* crypto = nullptr;
    SyncEngine* engine = nullptr;
    NetworkTimeService* clock = nullptr;  // the relay-corrected clock
    std::optional<std::string> deviceId;
    // True while the user has switched the network off (offline mode). A message sent then is
    // stored and left waiting instead of being pushed: the gate would refuse the push, and a
    // refused push marks the entry failed, which no later push picks up again.
    std::function<bool()> offlineMode;
  };

  static std::shared_ptr<TimelineProvider> create(Setup setup);
  ~TimelineProvider() override;

  // Stores the services, renews the engine subscription and restarts the 15 s refresh (which
  // reloads the open room once it has been loaded).
  void bindServices(Bindings bindings);

  // ---- state (read by the screens)

  // The open room's entries, newest first: (createdAt, deviceId, id) descending.
  const std::vector<Entry>& entries() const { return entries_; }
  // The open room has been loaded once.
  bool loaded() const { return loaded_; }
  // Display texts already produced, markers included.
  const std::map<std::string, std::string>& textCache() const { return textCache_; }
  // Entries sent from here that the vault query has not returned yet.
  const std::map<std::string, Entry>& pendingEntries() const { return pendingEntries_; }
  // The room whose timeline is held; none while no room is open.
  const std::optional<std::string>& currentRoomId() const { return currentRoomId_; }
  bool loading() const { return loading_; }
  bool reloadRequested() const { return reloadRequested_; }
  // More than 24 entries of this relay room wait to be sent: the composer refuses new ones.
  bool offlineLocked() const { return offlineLocked_; }
  const Bindings& bindings() const { return bindings_; }

  // ---- operations

  // Empties the timeline and makes `roomId` the open room, not yet loaded; notifies at once.
  void openRoom(std::optional<std::string> roomId);
  // Makes `roomId` the open room and reloads it (needs a database).
  boost::asio::awaitable<void> showRoom(std::string roomId);
  // Reads the room's newest 100 entries and merges the pending ones. Never overlaps: a call
  // during a reload is replayed once after it. A result for a room that is no longer open is
  // dropped. A vault error reaches the caller after the clean-up.
  boost::asio::awaitable<void> reload(std::string roomId);
  // Lists the message at once and returns; sealing, storing and pushing continue in the
  // background (a failure there drops the entry from the list). Throws OfflineLimitReached
  // when a relay room already has more than 24 pending entries. Does nothing while a service is
  // missing. Returns the listed entry (none when nothing was sent).
  boost::asio::awaitable<std::optional<Entry>> send(Room room, std::string text);
  // The text to show for an entry: its decrypted content, a cached text, or a decryption by
  // the engine; "[Encrypted]" when no key opens it, "..." while its room's keys have not
  // arrived or when decryption threw.
  boost::asio::awaitable<std::string> displayText(Entry entry, std::optional<Room> room);
  std::optional<std::string> cachedText(const std::string& entryId) const;
  // On resume: syncs the open room through the engine and reloads it.
  boost::asio::awaitable<void> refreshOnResume();
  // Notifies now, cancelling a coalesced notification.
  void notifyNow();
  // Notifies once 16 ms from now, unless one is already due.
  void notifySoon();
  // Back to no room open, without the periodic refresh (the power wipe).
  void reset();
  // Cancels the holder's background work, timers and subscriptions; for the end of the process,
  // before the services it was bound to go away.
  void stop();

 private:
  explicit TimelineProvider(Setup setup);
  bool sameRoom(std::string_view eventRoom) const;
  void onEvent(const SyncEvent& event);
  void mergeEntry(const Entry& entry);
  void patchStates(const SyncEvent& event);
  void applyUnflushedStates(std::vector<Entry>& loaded);
  void setEntries(std::vector<Entry> entries);
  void spawn(boost::asio::awaitable<void> op, std::string what);
  boost::asio::awaitable<void> runReload(std::string roomId);
  boost::asio::awaitable<void> finishSend(Room room, Entry entry, std::string text);
  UtcTime sendTime(const Room& room) const;

  Setup setup_;
  Bindings bindings_;
  Subscription eventSubscription_;
  OneShotTimer notifyTimer_;
  PeriodicTimer refreshTimer_;
  TaskGroup tasks_;

  std::vector<Entry> entries_;
  bool loaded_ = false;
  std::map<std::string, std::string> textCache_;
  std::map<std::string, Entry> pendingEntries_;
  // States the engine reported before the vault holds them: the relay's acceptance of a sent
  // entry reaches the vault with the engine's next ack flush, so a reload in between would show
  // the entry as still sending. Kept until the vault agrees; forgotten when another room opens.
  struct StatePatch {
    std::optional<std::int64_t> syncState;
    std::optional<std::int64_t> ackState;
    std::optional<std::int64_t> serverSeq;
  };
  std::map<std::string, StatePatch> unflushedStates_;
  std::optional<std::string> currentRoomId_;
  bool loading_ = false;
  bool reloadRequested_ = false;
  bool offlineLocked_ = false;
};

// Timeline order: true when `a` comes before `b` (newer first: createdAt, then deviceId, then
// id, all descending).
bool timelineBefore(const Entry& a, const Entry& b);
// Room ids as engine events carry them, made comparable: "_" becomes "-", lower case.
std::string normalizedRoomId(std::string_view roomId);

}  // namespace qm
