// The host's two ways of ending a pairing for good: the strong reset, which re-keys a room so
// that a former guest can read nothing written from then on and a new guest can be invited, and
// the kick, which removes the peer and ends in a strong reset. The room registry owns the state
// these touch (its active room, its list, its set of rooms being kicked) and reaches them through
// RoomResetHooks. Lives on the core loop; the object holds no state of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "crypto/CryptoService.h"
#include "relay/SyncConnectionState.h"
#include "relay/SyncService.h"
#include "sync/SyncEngine.h"
#include "util/Timings.h"
#include "vault/DatabaseService.h"
#include "vault/Room.h"

namespace qm {

struct RoomResetHooks {
  std::function<std::optional<Room>()> activeRoom;
  // Replaces the registry's active room by this newer record of it, and notifies.
  std::function<void(Room)> replaceActiveRoom;
  std::function<boost::asio::awaitable<void>()> loadRooms;
  // Adds the room to (or removes it from) the registry's kicking rooms, and notifies.
  std::function<void(const std::string&, bool)> markKicking;
};

class RoomReset {
 public:
  struct Services {
    DatabaseService* database = nullptr;
    SyncService* sync = nullptr;
    SyncEngine* engine = nullptr;
    CryptoService* crypto = nullptr;
    std::function<UtcTime()> relayNow;  // the relay-corrected clock
    std::string deviceId;
    Timings timings{};
  };

  RoomReset(Services services, RoomResetHooks hooks) : services_(std::move(services)), hooks_(std::move(hooks)) {}
  // New services after a change of the container; a reset already running goes on with them.
  void bind(Services services) { services_ = std::move(services); }

  // New master secret and relay secret for the room, the old key retired (kept for reading the
  // room's history), the peer forgotten, the room waiting for a new pair. With `afterKick` the
  // room remembers when (it is then immune to deletion for a while). The relay steps are
  // best-effort; the local re-keying happens regardless. Does nothing without its services or
  // for a room that is gone.
  boost::asio::awaitable<void> strongReset(std::string roomId, bool afterKick = false);

  // Removes the active room's peer: sends the kick, waits out the tie-breaker window, forgets
  // the peer and re-keys the room. False (and nothing sent) when the room has no peer, the
  // network is blocked or the channel is not connected, or when the kick could not be sent.
  boost::asio::awaitable<bool> kickPeer(SyncConnectionState state, bool networkBlocked);

 private:
  bool ready() const;
  boost::asio::awaitable<void> rekey(Room room, bool afterKick);

  Services services_;
  RoomResetHooks hooks_;
};

}  // namespace qm
