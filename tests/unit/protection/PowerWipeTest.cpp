/*
 * Tests PowerWipe, which erases local data: the vault folder under the profile, the secure store
 * and the app-data folder, and on some paths asks the relay first. The fixture builds a real
 * AppServices container over a temporary folder. It then builds a PowerWipe from the container's
 * database, sync and workers and the same store. exitProcess records the code instead of ending
 * the process, and removeFolder throws for any path listed in undeletable_. Tests run
 * purgeLocalData, runDuressWipe or runPowerWipe, then check the folders, the progress reports,
 * report() and the recorded exit codes.
 */
#include "protection/PowerWipe.h"

#include <fstream>
#include <set>

#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include "app/AppServices.h"
#include "platform/FileSecureStore.h"
#include "support/FakeSecureStore.h"
#include "support/LoopTest.h"
#include "support/QuickWipeTimings.h"
#include "support/TempDir.h"
#include "support/network/NetworkFakes.h"
#include "util/Uuid.h"
#include "util/WaitUntil.h"
#include "vault/VaultError.h"

namespace qm {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Creates the parent folders and writes one byte so the file exists; the temporary stream closes
// at the end of the statement.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

class PowerWipeTest : public test::LoopTest {
 protected:
  // wipe_ is released before services_ because its Setup holds plain pointers into the container's
  // database, sync and workers.
  ~PowerWipeTest() override {
    haltAfter([this] {
      wipe_.reset();
      services_.reset();
    });
  }

  fs::path profile() const { return dir_ / "home"; }
  fs::path appData() const { return dir_ / "data"; }
  // The file-backed store lives inside the app-data folder, so deleting that folder also removes
  // the store file.
  fs::path storeFile() const { return appData() / "Quillmere" / "secure_store.json"; }

  // The container and the wipe get the same timings.
  Timings timings() const { return test::quickWipeTimings(); }

  // Starts a container over the folders (the app-data base only when `withAppData`) and makes a
  // wipe over its services, whose process exit is recorded and whose folder deletion can fail.
  AppServices& start(std::shared_ptr<SecureStore> store, bool withAppData = true) {
    // Without `withAppData` the Paths get no app-data base, so the wipe has only the profile
    // folder to delete.
    const Paths paths(profile(), withAppData ? std::optional<fs::path>(appData()) : std::nullopt);
    call([&] {
      // A fake monitor lets a test set the current connection kind before a wipe.
      connectivity_ = std::make_shared<test::FakeConnectivityMonitor>(executor());
      AppEnvironment environment{executor(), paths, store, timings()};
      environment.connectivity = connectivity_;
      services_ = AppServices::create(std::move(environment));

      PowerWipe::Setup setup;
      setup.executor = executor();
      setup.database = &services_->database();
      setup.sync = &services_->sync();
      setup.workers = &services_->workers();
      setup.secureStore = store;
      setup.paths = paths;
      setup.timings = timings();
      // exitCodes_ is appended on the loop and read through exitCodes().
      setup.exitProcess = [this](int code) { exitCodes_.push_back(code); };
      // The match is on the exact path, so only a folder inserted verbatim into undeletable_ fails
      // to delete, and it fails with an exception.
      setup.removeFolder = [this](const fs::path& folder) {
        if (undeletable_.contains(folder)) throw std::runtime_error("Device or resource busy");
        fs::remove_all(folder);
      };
      wipe_ = PowerWipe::create(std::move(setup));
    });
    // Blocks until the container reports itself initialized, so the vault and store files exist
    // before a test starts.
    run([](AppServices& services) -> asio::awaitable<void> {
      co_await waitUntil(services, [&] { return services.initialized(); });
    }(*services_));
    return *services_;
  }

  // Drops both objects on the loop, then starts again over the same store file; an absent device
  // id reads as an empty string.
  std::string restartAndReadDeviceId() {
    call([this] {
      wipe_.reset();
      services_.reset();
    });
    return start(std::make_shared<FileSecureStore>(storeFile())).deviceId().value_or("");
  }

  // Each room gets fresh random ids, and the optional relay secret decides whether the room gives
  // the wipe anything to send to the relay.
  void saveRoom(std::optional<std::string> relaySecret) {
    Room room;
    room.id = newUuidV4();
    room.name = "Garden";
    room.roomKeyRef = "master_secret_" + newUuidV4();
    room.relaySecret = std::move(relaySecret);
    run(services_->database().saveRoom(room));
  }

  // A copy is taken on the loop because exitCodes_ is written there.
  std::vector<int> exitCodes() {
    return call([this] { return exitCodes_; });
  }

  test::TempDir dir_;
  std::shared_ptr<test::FakeConnectivityMonitor> connectivity_;
  std::shared_ptr<AppServices> services_;
  std::shared_ptr<PowerWipe> wipe_;
  std::set<fs::path> undeletable_;
  std::vector<int> exitCodes_;  // on the loop
};

// Only the vault folder under the profile and the app's own folder under app-data go; a sibling
// file and a sibling app folder stay.
TEST_F(PowerWipeTest, TheLocalPurgeErasesTheVaultTheStoreAndTheAppFolderAndNothingElse) {
  AppServices& services = start(std::make_shared<FileSecureStore>(storeFile()));
  const std::string firstDevice = services.deviceId().value_or("");
  ASSERT_TRUE(fs::exists(profile() / ".quillmere" / "quillmere_vault.db"));
  ASSERT_TRUE(fs::exists(storeFile()));
  touch(appData() / "Quillmere" / "tor_state" / "state");
  touch(profile() / "notes.txt");
  touch(appData() / "Other" / "file");

  struct Step {
    std::string stage;
    double fraction;
  };
  std::vector<Step> steps;
  std::string refusal;
  run([&]() -> asio::awaitable<void> {
    PowerWipe::Progress progress = [&](std::string_view stage, double fraction) {
      steps.push_back({std::string(stage), fraction});
      // A vault read is spawned at a PURGING STORAGE report only while no answer has been recorded
      // yet.
      if (stage != "PURGING STORAGE" || !refusal.empty()) return;
      // Something that tries to open the vault while the purge runs is refused.
      asio::co_spawn(executor(), services.database().getRooms(), [&](std::exception_ptr error, std::vector<Room>) {
        try {
          if (error) std::rethrow_exception(error);
          refusal = "opened";
        } catch (const std::exception& e) {
          refusal = e.what();
        }
      });
    };
    co_await wipe_->purgeLocalData(std::move(progress));
  }());

  EXPECT_EQ(refusal, "Database is currently being purged.");
  EXPECT_FALSE(fs::exists(profile() / ".quillmere"));
  EXPECT_FALSE(fs::exists(appData() / "Quillmere"));
  EXPECT_TRUE(fs::exists(profile() / "notes.txt"));
  EXPECT_TRUE(fs::exists(appData() / "Other" / "file"));
  // The purge flag on the database is cleared once the purge returns.
  EXPECT_FALSE(services.database().purgeInProgress());
  // Five reports in order, with PURGING STORAGE reported twice, at 0.3 and at 0.65.
  const std::vector<std::pair<std::string, double>> expected{
      {"SCRUBBING RAM", 0.1}, {"IDENTITY NUKE", 0.2}, {"PURGING STORAGE", 0.3}, {"PURGING STORAGE", 0.65}, {"COMPLETE", 1.0}};
  ASSERT_EQ(steps.size(), expected.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].stage, expected[i].first);
    EXPECT_DOUBLE_EQ(steps[i].fraction, expected[i].second);
  }

  // After the restart a fresh lowercase v4 device id differs from the first one, which shows the
  // stored identity was erased.
  const std::string nextDevice = restartAndReadDeviceId();
  EXPECT_TRUE(isLowerUuidV4(nextDevice));
  EXPECT_NE(nextDevice, firstDevice) << "the next start is a first start";
}

TEST_F(PowerWipeTest, WithoutAnAppDataBaseOnlyTheProfileFolderGoes) {
  // Folders of the same names in the working folder must survive: nothing is relative to it.
  const fs::path workingFolder = dir_ / "cwd";
  touch(workingFolder / "Quillmere" / "keep");
  touch(workingFolder / ".quillmere" / "keep");
  const fs::path previous = fs::current_path();
  // With the working folder switched, any path resolved relative to it would hit the two
  // same-named folders.
  fs::current_path(workingFolder);

  auto store = std::make_shared<test::FakeSecureStore>();
  start(store, false);
  run(wipe_->purgeLocalData());
  fs::current_path(previous);

  EXPECT_FALSE(fs::exists(profile() / ".quillmere"));
  EXPECT_TRUE(fs::exists(workingFolder / "Quillmere" / "keep"));
  EXPECT_TRUE(fs::exists(workingFolder / ".quillmere" / "keep"));
  // The in-memory store has lost all of its values.
  EXPECT_TRUE(call([&] { return store->values.empty(); }));
}

// With the profile folder made undeletable, the app-data folder is still removed, and the report
// lists the failed folder as a string.
TEST_F(PowerWipeTest, AFolderThatCannotBeDeletedDoesNotStopTheOther) {
  start(std::make_shared<FileSecureStore>(storeFile()));
  undeletable_.insert(profile() / ".quillmere");
  run(wipe_->purgeLocalData());
  EXPECT_TRUE(fs::exists(profile() / ".quillmere"));
  EXPECT_FALSE(fs::exists(appData() / "Quillmere"));
  EXPECT_EQ(wipe_->report().undeletedFolders, std::vector<std::string>{(profile() / ".quillmere").string()});
}

TEST_F(PowerWipeTest, TheDuressWipeSkipsTheRelayWithoutConnectivityAndEndsWithCodeZero) {
  start(std::make_shared<FileSecureStore>(storeFile()));
  saveRoom("relay-secret");
  // Connectivity is set to none before the wipe, so the relay step is reported as skipped offline.
  call([&] { connectivity_->current = {ConnectionKind::none}; });
  run(wipe_->runDuressWipe());
  EXPECT_EQ(exitCodes(), std::vector<int>{0});
  EXPECT_EQ(wipe_->report().server, ServerPurge::skippedOffline);
  EXPECT_FALSE(fs::exists(profile() / ".quillmere"));
  EXPECT_FALSE(fs::exists(appData() / "Quillmere"));
}

// Runs twice: once with no room and once with a room that has no relay secret; in both runs
// report().server stays empty.
TEST_F(PowerWipeTest, WithoutARoomOrItsRelaySecretTheRelayIsNotAsked) {
  for (const bool withRoom : {false, true}) {
    start(std::make_shared<FileSecureStore>(storeFile()));
    if (withRoom) saveRoom(std::nullopt);
    run(wipe_->runPowerWipe(true));
    EXPECT_FALSE(wipe_->report().server) << withRoom;
    EXPECT_FALSE(fs::exists(profile() / ".quillmere")) << withRoom;
    // Both objects are dropped so that the next start builds a fresh container and wipe.
    call([this] {
      wipe_.reset();
      services_.reset();
    });
  }
  // Each of the two wipes exited once with code zero.
  EXPECT_EQ(exitCodes(), (std::vector<int>{0, 0}));
}

// The decoy PIN must erase even a vault that cannot be opened (here its key cannot be read).
TEST_F(PowerWipeTest, AnUnreadableVaultDoesNotStopTheDuressWipe) {
  auto store = std::make_shared<test::FakeSecureStore>();
  // Reading the vault key now fails, so the container cannot open the vault.
  store->failingKeys.insert("vault_database_key");
  start(store);
  // A vault file is placed by hand so that one exists for the wipe to erase.
  touch(profile() / ".quillmere" / "quillmere_vault.db");
  run(wipe_->runDuressWipe());
  EXPECT_EQ(exitCodes(), std::vector<int>{0});
  // The failed vault does not appear as a failure in the report.
  EXPECT_FALSE(wipe_->report().failure);
  EXPECT_FALSE(fs::exists(profile() / ".quillmere"));
}

// runPowerWipe(false) reports progress from exactly 0 to exactly 1, never going down, and still
// exits with code zero.
TEST_F(PowerWipeTest, TheSettingsWipeReportsItsProgressFromStartToEnd) {
  start(std::make_shared<FileSecureStore>(storeFile()));
  std::vector<double> shown;
  run([&]() -> asio::awaitable<void> {
    PowerWipe::Progress progress = [&](std::string_view, double value) { shown.push_back(value); };
    co_await wipe_->runPowerWipe(false, std::move(progress));
  }());
  ASSERT_FALSE(shown.empty());
  EXPECT_DOUBLE_EQ(shown.front(), 0.0);
  EXPECT_DOUBLE_EQ(shown.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_EQ(exitCodes(), std::vector<int>{0});
}

}  // namespace
}  // namespace qm
