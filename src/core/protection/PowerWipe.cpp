/*
 * Erases the vault, the secure store and the app folders, and can first ask the relay to drop the
 * room's server identity; the process then ends through the exitProcess callback. runDuressWipe
 * and runPowerWipe follow the same order. prepare picks a room and tries to get a relay identity,
 * and stopSync halts the engine and leaves the room. askRelay sends the server purge under a time
 * limit. purgeLocalData closes the database, clears the store and deletes the folders on a worker.
 * Failures are logged and recorded in report_, and both paths end in exitProcess(0), even after a
 * fatal error.
 */
#include "protection/PowerWipe.h"

#include <stdexcept>
#include <system_error>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/Log.h"
#include "util/WithTimeout.h"

namespace qm {
namespace {

namespace asio = boost::asio;

void removeRecursively(const std::filesystem::path& folder) { std::filesystem::remove_all(folder); }

bool folderExists(const std::filesystem::path& folder) {
  // With the error_code overload, a status that cannot be read counts as absent instead of
  // throwing.
  std::error_code ec;
  // A dangling link is still something to delete; exists() would call it absent.
  return std::filesystem::exists(std::filesystem::symlink_status(folder, ec));
}

}  // namespace

std::shared_ptr<PowerWipe> PowerWipe::create(Setup setup) {
  // Every dependency is checked once here, so the methods below dereference them without further
  // checks.
  if (!setup.database || !setup.sync || !setup.workers || !setup.secureStore || !setup.paths) {
    throw std::invalid_argument("PowerWipe needs the vault, the relay service, workers, the store and the folders");
  }
  // Each coroutine below calls shared_from_this, which needs the object to be owned by a
  // shared_ptr as created here.
  return std::shared_ptr<PowerWipe>(new PowerWipe(std::move(setup)));
}

PowerWipe::PowerWipe(Setup setup) : setup_(std::move(setup)), settings_(setup_.secureStore, setup_.timings) {
  // Without an injected remover, folders are deleted with std::filesystem::remove_all.
  if (!setup_.removeFolder) setup_.removeFolder = removeRecursively;
}

asio::awaitable<void> PowerWipe::pause(Millis duration) {
  asio::steady_timer timer(setup_.executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

std::vector<std::filesystem::path> PowerWipe::existingFolders() const {
  // The vault's folder under the profile base, and the app folder when there is an app-data
  // base (without one it is skipped: nothing is ever taken relative to the working folder).
  std::vector<std::filesystem::path> candidates{setup_.paths->vaultFolder()};
  if (auto app = setup_.paths->appFolder()) candidates.push_back(*app);
  std::vector<std::filesystem::path> existing;
  for (auto& folder : candidates) {
    if (folderExists(folder)) existing.push_back(std::move(folder));
  }
  return existing;
}

asio::awaitable<void> PowerWipe::purgeLocalData(Progress onProgress) {
  auto self = shared_from_this();
  const auto report = [&](std::string_view stage, double fraction) {
    if (onProgress) onProgress(stage, fraction);
  };
  DatabaseService& database = *setup_.database;
  // The purge flag stays set for the whole purge and is cleared on every exit path, including a
  // failure, before the error is rethrown.
  database.setPurgeInProgress(true);
  std::string failure;
  try {
    report("SCRUBBING RAM", 0.1);
    co_await database.closeForPurge();

    // There is no platform preference store on this platform: nothing of ours lives outside
    // the secure store and the two folders.
    report("IDENTITY NUKE", 0.2);
    co_await settings_.removeAll();
    co_await pause(setup_.timings.wipeStoreSettle);

    const auto folders = existingFolders();
    for (std::size_t j = 0; j < folders.size(); ++j) {
      // The folders share the last 70% of the progress; with two folders the stages report 0.3 and
      // 0.65.
      report("PURGING STORAGE", 0.3 + 0.7 * static_cast<double>(j) / static_cast<double>(folders.size()));
      const auto& folder = folders[j];
      // Checked again because the folder may have gone since existingFolders ran.
      if (!folderExists(folder)) continue;
      log::audit("[PURGE] Deleting: " + folder.string());
      std::string error;
      try {
        // Deletion runs on a worker; a failure is logged and listed in report_.undeletedFolders,
        // and the next folder is still tried.
        auto remove = setup_.workers->run([removeFolder = setup_.removeFolder, folder] { removeFolder(folder); });
        co_await std::move(remove);
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (!error.empty()) {
        log::audit("[PURGE-ERROR] Failed to delete " + folder.string() + ": " + error);
        report_.undeletedFolders.push_back(folder.string());
      }
    }

    report("COMPLETE", 1.0);
    co_await pause(setup_.timings.wipeCompleteHold);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  database.setPurgeInProgress(false);
  if (!failure.empty()) {
    log::audit("[PURGE-CRITICAL] Global wipe error: " + failure);
    throw std::runtime_error(failure);
  }
}

asio::awaitable<ServerPurge> PowerWipe::purgeServerIdentity(std::string roomId, std::string relaySecret) {
  auto self = shared_from_this();
  co_return co_await setup_.sync->powerWipe(std::move(roomId), std::move(relaySecret));
}

asio::awaitable<std::optional<Room>> PowerWipe::prepare(bool preferSelectedRoom) {
  try {
    co_await setup_.sync->ensureIdentity();
  } catch (const std::exception& e) {
    log::audit(std::string("[PURGE-WARNING] Relay identity unavailable: ") + e.what());
  }
  // When the selectedRoom callback is installed, its result is used as is; otherwise the first
  // stored room is used, or none.
  if (preferSelectedRoom && participants_.selectedRoom) co_return participants_.selectedRoom();
  std::optional<Room> first;
  try {
    const auto rooms = co_await setup_.database->getRooms();
    if (!rooms.empty()) first = rooms.front();
  } catch (const std::exception& e) {
    // An unreadable vault must not keep the wipe from erasing it: go on without a relay request.
    log::audit(std::string("[PURGE-WARNING] Room list unavailable: ") + e.what());
  }
  co_return first;
}

asio::awaitable<void> PowerWipe::stopSync(bool resetRooms) {
  // Each participant callback is optional and skipped when not installed; resetRooms runs only
  // when asked, which the duress wipe does not do.
  if (participants_.stopEngine) participants_.stopEngine();
  if (resetRooms && participants_.resetRooms) participants_.resetRooms();
  if (participants_.resetTimeline) participants_.resetTimeline();
  co_await setup_.sync->leaveRoom();
}

asio::awaitable<void> PowerWipe::askRelay(const std::optional<Room>& room) {
  // Without a room id and a non-empty relay secret, no request is sent and report_.server keeps
  // its reset value.
  if (!room || room->id.empty() || !room->relaySecret || room->relaySecret->empty()) co_return;
  try {
    auto purge = purgeServerIdentity(room->id, *room->relaySecret);
    report_.server = co_await withTimeout(std::move(purge), setup_.timings.wipeServerIdentityLimit);
  } catch (const std::exception& e) {
    // Any exception, from the relay or from the time limit, is recorded as both failed and timed
    // out, and the local wipe still goes on.
    report_.server = ServerPurge::failed;
    report_.serverTimedOut = true;
    log::audit(std::string("[PURGE-WARNING] Server purge failed or timed out: ") + e.what() +
               ". Proceeding with local wipe.");
  }
}

void PowerWipe::exitProcess(int code) {
  if (setup_.exitProcess) setup_.exitProcess(code);
}

asio::awaitable<void> PowerWipe::runDuressWipe() {
  auto self = shared_from_this();
  // report_ is reset so each run describes only itself.
  report_ = {};
  std::string failure;
  try {
    const std::optional<Room> room = co_await prepare(false);
    co_await stopSync(false);
    co_await askRelay(room);
    // The duress wipe shows no progress: purgeLocalData is called without a progress callback.
    co_await purgeLocalData();
    co_await pause(setup_.timings.duressExitDelay);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    report_.failure = failure;
    log::audit("[PURGE-FATAL] Duress execution error: " + failure);
  }
  exitProcess(0);
}

asio::awaitable<void> PowerWipe::runPowerWipe(bool includeServer, Progress progress) {
  auto self = shared_from_this();
  report_ = {};
  const auto show = [&](std::string_view stage, double value) {
    if (progress) progress(stage, value);
  };
  std::string failure;
  try {
    show("PREPARING", 0.0);
    const std::optional<Room> room = co_await prepare(true);
    show("STOPPING SYNC", 0.1);
    co_await stopSync(true);
    if (includeServer) {
      show("SERVER PURGE", 0.15);
      co_await askRelay(room);
    }
    Progress local = [&](std::string_view stage, double fraction) {
      // The local purge's own "COMPLETE" is not the end of this wipe.
      show(stage == "COMPLETE" ? "STORAGE PURGED" : stage, 0.2 + 0.5 * fraction);
    };
    co_await purgeLocalData(std::move(local));
    show("COMPLETE", 1.0);
    co_await pause(setup_.timings.powerWipeExitDelay);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    report_.failure = failure;
    log::audit("[PURGE-FATAL] UI execution error: " + failure);
  }
  exitProcess(0);
}

}  // namespace qm
