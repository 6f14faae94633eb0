// The power wipe: erases this installation and ends the process. It stops the sync machinery,
// asks the relay to forget this installation's relay identity (when wanted and possible),
// closes the vault, empties the secure store, deletes the application's folders and calls the
// process-exit hook. The next start is a first start. Lives on the core loop.
//
// Order: the relay is asked before anything local is erased. The network gate decides every new
// connection from the network choice kept in the secure store, so once the store is empty the
// relay can no longer be reached; asking first is what lets the request leave at all. The ask
// is bounded (wipeServerIdentityLimit), so the local erase is never held up for longer.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "platform/Paths.h"
#include "relay/SyncService.h"
#include "settings/SettingsStore.h"
#include "util/Timings.h"
#include "util/WorkerPool.h"
#include "vault/DatabaseService.h"
#include "vault/Room.h"

namespace qm {

class PowerWipe : public std::enable_shared_from_this<PowerWipe> {
 public:
  // A stage name ("SCRUBBING RAM", "IDENTITY NUKE", "PURGING STORAGE", "COMPLETE", ...) and a
  // fraction between 0 and 1.
  using Progress = std::function<void(std::string_view stage, double fraction)>;

  // Parts of the application that a wipe stops, which exist only once their state holders and
  // the sync engine do. Each may be empty.
  struct Participants {
    std::function<void()> stopEngine;     // cancel its timers and subscriptions, drop it
    std::function<void()> resetTimeline;  // the open room's timeline
    std::function<void()> resetRooms;     // an empty room list with no active room
    // The room that authorises the relay request of the settings wipes: the room list's active
    // room, else its first listed room. Without it the vault's first room is used.
    std::function<std::optional<Room>()> selectedRoom;
  };

  struct Setup {
    boost::asio::any_io_executor executor;
    DatabaseService* database = nullptr;   // outlives the wipe
    SyncService* sync = nullptr;           // outlives the wipe
    WorkerPool* workers = nullptr;         // folder deletion runs there
    std::shared_ptr<SecureStore> secureStore;
    std::optional<Paths> paths;  // required: the folders to delete
    Timings timings{};
    // Ends the process with the given code. Called on the core loop, once, at the end of a wipe.
    std::function<void(int)> exitProcess;
    // Deletes one folder with everything in it (throws on failure); std::filesystem::remove_all
    // unless replaced.
    std::function<void(const std::filesystem::path&)> removeFolder;
  };

  // What the last wipe did, for a front end that reports it before the process ends.
  struct Report {
    std::optional<ServerPurge> server;  // nullopt: not asked (not wanted, or no room to ask with)
    bool serverTimedOut = false;        // the wait for the relay hit its limit
    std::vector<std::string> undeletedFolders;
    std::optional<std::string> failure;  // the error that ended the wipe early
  };

  // Throws std::invalid_argument when a required part of the setup is missing.
  static std::shared_ptr<PowerWipe> create(Setup setup);

  void setParticipants(Participants participants) { participants_ = std::move(participants); }
  const Report& report() const { return report_; }

  // The local purge. While it runs the vault refuses to open ("Database is currently being
  // purged."). A folder that cannot be deleted is logged and the others still go; any other
  // error is logged, ends the purge and reaches the caller.
  boost::asio::awaitable<void> purgeLocalData(Progress onProgress = {});
  // Asks the relay to delete this installation's relay identity, authorised by the room's
  // headers. Skipped without connectivity. Never throws.
  boost::asio::awaitable<ServerPurge> purgeServerIdentity(std::string roomId, std::string relaySecret);
  // The decoy PIN's wipe: silent, always with the relay request (when a room allows it), ends
  // the process with code 0 whatever happens.
  boost::asio::awaitable<void> runDuressWipe();
  // The settings wipes ("Power Wipe", and "Power Wipe+" with includeServer): reports progress
  // from 0 to 1 and ends the process with code 0 whatever happens.
  boost::asio::awaitable<void> runPowerWipe(bool includeServer, Progress progress = {});

 private:
  explicit PowerWipe(Setup setup);

  // Loads the relay identity and picks the room; both best effort, so that an unreadable vault
  // or store never keeps the wipe from erasing what it can.
  boost::asio::awaitable<std::optional<Room>> prepare(bool preferSelectedRoom);
  boost::asio::awaitable<void> stopSync(bool resetRooms);
  boost::asio::awaitable<void> askRelay(const std::optional<Room>& room);
  boost::asio::awaitable<void> pause(Millis duration);
  std::vector<std::filesystem::path> existingFolders() const;
  void exitProcess(int code);

  Setup setup_;
  SettingsStore settings_;
  Participants participants_;
  Report report_;
};

}  // namespace qm
