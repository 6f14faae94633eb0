// The room registry: the state holder behind the room list and the chat screen's gate. It holds
// the rooms as the vault lists them, the active room (the one open in the chat screen) and the
// flags that block the composer while the relay confirms that this device may still use the
// active room. It opens, creates, reorders and removes rooms and follows the sync engine's room
// events (kicked, unpaired by the peer, local updates). Lives on the core loop; create it with
// create() and call it there. Its services arrive through bindServices(); until then every
// operation does nothing (or answers false).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "crypto/CryptoService.h"
#include "relay/NetworkTimeService.h"
#include "relay/SyncService.h"
#include "sync/SyncEngine.h"
#include "util/Clock.h"
#include "util/Feed.h"
#include "util/Observable.h"
#include "util/PeriodicTimer.h"
#include "util/TaskGroup.h"
#include "util/Timings.h"
#include "vault/DatabaseService.h"
#include "vault/Room.h"

namespace qm {

class RoomProvider : public Observable, public std::enable_shared_from_this<RoomProvider> {
 public:
  struct Setup {
    boost::asio::any_io_executor executor;
    Timings timings{};
    // The local clock: creation times of local-only rooms, `last_opened_at`, the kick immunity.
    const Clock* clock = &SystemClock::instance();
  };

  // What the bind step receives from the service container. The holder binds once the
  // container is initialised and has an engine; before that it keeps what it had.
  struct Bindings {
    bool initialized = false;
    DatabaseService* database = nullptr;
    CryptoService* crypto = nullptr;
    SyncService* sync = nullptr;
    SyncEngine* engine = nullptr;
    NetworkTimeService* clock = nullptr;  // the relay-corrected clock
    std::optional<std::string> deviceId;  // "unknown" is passed on when absent
  };

  // The host's strong reset of a room (re-key, forget the peer, wait for a new pair), run for a
  // room whose peer sent an unpair signal. It belongs to pairing, which installs it; without it
  // the signal only reloads the list.
  using StrongReset = std::function<boost::asio::awaitable<void>(std::string roomId, bool afterKick)>;

  static std::shared_ptr<RoomProvider> create(Setup setup);
  ~RoomProvider() override;

  // Stores the services, renews the subscription to the engine's events, and loads the room
  // list (with the start-up flag) the first time a database arrives and whenever it changes.
  void bindServices(Bindings bindings);
  void setStrongReset(StrongReset reset) { strongReset_ = std::move(reset); }

  // ---- state (read by the screens)

  // The rooms in store order ("sort_order ASC, created_at DESC").
  const std::vector<Room>& rooms() const { return rooms_; }
  // The room open in the chat screen.
  const std::optional<Room>& activeRoom() const { return activeRoom_; }
  // True after the first completed load; never goes back.
  bool loaded() const { return loaded_; }
  // A createRoom is running.
  bool creating() const { return creating_; }
  // A selectRoom is running.
  bool opening() const { return opening_; }
  // The composer is blocked while the active room's access is verified or its relay room
  // joined; stays raised after a failed or ignored check until a later check succeeds.
  bool accessBlocked() const { return accessBlocked_; }
  // Rooms whose peer this device is kicking (set by pairing's kick).
  const std::set<std::string>& kickingRooms() const { return kickingRooms_; }
  // Rooms that removeRoom is deleting.
  const std::set<std::string>& deletingRooms() const { return deletingRooms_; }
  // True when the active room is in kickingRooms.
  bool isKickInProgress() const;
  // The room of the list with this exact id, if any.
  std::optional<Room> findRoom(const std::string& roomId) const;

  // The services as bound (null before the first bind).
  const Bindings& bindings() const { return bindings_; }

  // ---- operations

  // Replaces the list with the vault's. The active room takes its fresh record from the list;
  // a joined room still waiting for its key bundle ("pending_" key) stays active although the
  // vault does not list it yet; any other active room that has gone is dropped. Sets loaded and
  // notifies. Does nothing without a database; a vault error reaches the caller.
  boost::asio::awaitable<void> loadRooms(bool isStartup = false);
  // loadRooms 300 ms from now; a new call restarts the wait, so a burst makes one reload.
  void scheduleReload();
  // Makes `room` the active room when its id differs from the current one's (none counts as an
  // id), and notifies.
  void setActiveRoom(std::optional<Room> room);
  // Puts a newer record of the active room in place (same id) and notifies; for pairing's
  // reset, which re-keys the open room.
  void replaceActiveRoom(Room room);
  // Adds the room to kickingRooms (or takes it out) and notifies; for pairing's kick.
  void markKicking(const std::string& roomId, bool on);

  // Opens a room in the chat screen: leaves the previous relay room, verifies access, joins the
  // relay room (at most 5 s) and starts the engine's sync of the room. Needs the device id and
  // the sync service. Errors reach the caller after opening/accessBlocked are cleared.
  boost::asio::awaitable<void> selectRoom(std::string roomId);
  // Asks the relay whether this device may still use the room; a kicked device removes the room
  // locally (unless a kick or reset of it is in flight, or it was reset less than 120 s ago).
  // A failed check leaves the composer blocked. Never throws.
  boost::asio::awaitable<void> verifyAccess(std::string roomId, std::optional<std::string> relaySecret);
  // Creates a room with a fresh master secret and relay secret. A relay room (localOnly false)
  // is published, joined and synced; a local-only room ("FullyOffline") never touches the
  // network. The new room does not become active. Failures are logged, never thrown, and
  // createError() says why. Returns the room once it is stored: a relay room whose relay steps
  // failed is returned (and listed) with createError() set, since the vault holds it and
  // opening it publishes it later; nothing when it was never stored.
  boost::asio::awaitable<std::optional<Room>> createRoom(std::string name, bool localOnly);
  const std::optional<std::string>& createError() const { return createError_; }
  // Deletes the room everywhere this device can: unregisters a published room on the relay
  // (unless skipRelay; at most 15 s, a failure or time-out leaves everything as it was and
  // answers false), deletes it through the engine, prunes retired key secrets and reloads.
  // False when the room is not listed or a service is missing.
  boost::asio::awaitable<bool> removeRoom(std::string roomId, bool skipRelay = false);
  // Stores the given order (sort_order 0, 1, ...) and reloads.
  boost::asio::awaitable<void> reorderRooms(std::vector<std::string> ids);
  // The active room's bubble colours (32-bit ARGB); a missing value keeps the current one.
  // Updates the list and the active room at once, then stores the colours.
  boost::asio::awaitable<void> setActiveRoomColors(std::optional<std::int64_t> sender,
                                                   std::optional<std::int64_t> receiver);
  // An empty list with no active room (the power wipe).
  void reset();
  // Cancels the holder's background work and ends its subscriptions; for the end of the
  // process, before the services it was bound to go away.
  void stop();

 private:
  explicit RoomProvider(Setup setup);
  void onEvent(const SyncEvent& event);
  bool ready() const;
  std::string deviceIdOrUnknown() const;
  void spawn(boost::asio::awaitable<void> op, std::string what);
  // Joins the room's relay channel; true when joined.
  boost::asio::awaitable<bool> joinRelayRoom(const Room& room);
  // Sets `stored` once the room is in the vault.
  boost::asio::awaitable<void> runCreateRoom(std::string name, bool localOnly, std::optional<Room>& stored);
  boost::asio::awaitable<bool> runRemoveRoom(Room room, bool skipRelay);
  void releaseRemoval(const std::string& roomId);

  Setup setup_;
  Bindings bindings_;
  StrongReset strongReset_;
  Subscription eventSubscription_;
  OneShotTimer reloadTimer_;
  TaskGroup tasks_;

  std::vector<Room> rooms_;
  std::optional<Room> activeRoom_;
  bool loaded_ = false;
  bool creating_ = false;
  bool opening_ = false;
  bool accessBlocked_ = false;
  std::set<std::string> kickingRooms_;
  std::set<std::string> deletingRooms_;
  std::optional<std::string> createError_;
};

}  // namespace qm
