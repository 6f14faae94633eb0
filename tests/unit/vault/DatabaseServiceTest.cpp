/*
 * Tests how DatabaseService opens the encrypted vault through the VaultTest fixture: the key is
 * read from, or first written to, the secure store; failures of that store; concurrent callers; a
 * purge; a vault the key does not open, which is set aside; old cipher settings; lock, permission
 * and path errors; warm-up; and the debug-only thread check. Faults are injected by wrapping the
 * in-memory store in WriteObstructingStore, or by changing files and modes on disk between
 * restarts. OrdinaryUserScope lets the read-only case run under root by taking an ordinary user's
 * identity for its scope.
 */
#include "vault/DatabaseService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <gtest/gtest.h>

#include "VaultTestSupport.h"
#include "fixtures/vault/HistoricalVault.h"
#include "util/Base64.h"
#include "util/Log.h"
#include "vault/VaultError.h"
#include "vault/VaultFiles.h"
#include "vault/VaultStore.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using test::VaultTest;

// Binary mode keeps the bytes exactly as stored, so a set-aside copy can be compared byte for byte
// with the original.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line reads or moves it.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Forwards to an in-memory store but obstructs writes: they fail, or hang until abandoned.
class WriteObstructingStore final : public SecureStore {
 public:
  // hang picks the fault. With false, every write throws SecureStoreError. With true, the key is
  // marked as hanging in the inner fake before the write is forwarded.
  WriteObstructingStore(std::shared_ptr<test::FakeSecureStore> inner, bool hang) : inner_(std::move(inner)), hang_(hang) {}
  asio::awaitable<std::optional<std::string>> read(std::string key) override { return inner_->read(std::move(key)); }
  asio::awaitable<void> write(std::string key, std::string value) override {
    if (!hang_) throw SecureStoreError("disk full");
    // The key is marked before forwarding, so the inner write is the one held up; reads and
    // removals go straight through to the fake.
    inner_->hangingKeys.insert(key);
    co_await inner_->write(std::move(key), std::move(value));
  }
  asio::awaitable<void> remove(std::string key) override { return inner_->remove(std::move(key)); }
  asio::awaitable<void> removeAll() override { return inner_->removeAll(); }
  std::string location() const override { return "memory"; }

 private:
  std::shared_ptr<test::FakeSecureStore> inner_;
  bool hang_;
};

// Adds failureOf, to compare error messages, and setAsidePath, to predict the name a rejected
// vault is given.
class DatabaseServiceTest : public VaultTest {
 protected:
  // The message the operation failed with, or "" when it succeeded.
  template <class T>
  std::string failureOf(asio::awaitable<T> op) {
    // Runs the operation to the end on the test loop. Any std::exception becomes its message, so a
    // case can compare messages rather than exception types.
    try {
      run(std::move(op));
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  std::filesystem::path setAsidePath() const {
    // The vault path plus ".corrupt_" and the fixture's start time in milliseconds. For example,
    // v.db becomes v.db.corrupt_<millis>, which the tests can name in advance.
    return vaultFile().string() + ".corrupt_" + std::to_string(test::kTestStartMillis);
  }
};

TEST_F(DatabaseServiceTest, FirstStartCreatesTheFolderAKeyAndTheCurrentSchema) {
  // The folder must not exist yet, so this schemaVersion call is the first start that creates it.
  ASSERT_FALSE(std::filesystem::exists(vaultFile().parent_path()));
  EXPECT_EQ(run(db().schemaVersion()), 22);

  const std::string key = storedKey();
  // 32 bytes take ceil(32/3) = 11 base64 groups of 4 characters, which is 44. The length and the
  // decoded size together show a 256-bit key.
  EXPECT_EQ(key.size(), 44u);
  const auto decoded = base64Decode(key, Base64Alphabet::UrlSafe);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 32u);

  restart();
  auto raw = rawConnection();
  EXPECT_EQ(test::tableColumns(*raw), test::currentTables());
  EXPECT_EQ(test::indexNames(*raw), test::currentIndexes());
  raw->close();

  // A second start reads the same key and writes none.
  store_->operations.clear();
  EXPECT_EQ(run(db().schemaVersion()), 22);
  EXPECT_EQ(store_->operations, std::vector<std::string>{"read vault_database_key"});
  EXPECT_EQ(storedKey(), key);
}

TEST_F(DatabaseServiceTest, AnInaccessibleSecureStoreFailsCriticallyAndNeverReplacesTheKey) {
  enum class Fault { HangRead, FailRead, HangWrite, FailWrite, EmptyKey };
  struct Case {
    const char* what;
    Fault fault;
  };
  const Case cases[] = {
      {"read hangs", Fault::HangRead},   {"read fails", Fault::FailRead},
      {"new key's write hangs", Fault::HangWrite}, {"new key's write fails", Fault::FailWrite},
      {"stored key is empty", Fault::EmptyKey},
  };
  // Each case builds its own fake store and service, so one case's fault or cached state cannot
  // carry into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fake = std::make_shared<test::FakeSecureStore>();
    // store is what the service sees. fake stays in reach so the case can clear its faults
    // afterwards, also when it is wrapped.
    std::shared_ptr<SecureStore> store = fake;
    switch (c.fault) {
      case Fault::HangRead:
        fake->values["vault_database_key"] = "existing-key";
        fake->hangingKeys.insert("vault_database_key");
        break;
      case Fault::FailRead:
        fake->values["vault_database_key"] = "existing-key";
        fake->failingKeys.insert("vault_database_key");
        break;
      case Fault::HangWrite:
      case Fault::FailWrite:
        // Write faults go through the wrapper, which leaves reads to the fake and obstructs only
        // the writing of a new key.
        store = std::make_shared<WriteObstructingStore>(fake, c.fault == Fault::HangWrite);
        break;
      case Fault::EmptyKey:
        // An empty stored value must be reported as inaccessible, like a failed read, and not be
        // replaced by a new key.
        fake->values["vault_database_key"] = "";
        break;
    }
    auto service = std::make_unique<DatabaseService>(vaultFile(), store, timings_, clock_);
    // Every fault ends in the same message. For the hang cases this means the service gives up on
    // its own rather than waiting on the store.
    EXPECT_EQ(failureOf(service->database()), kSecureStorageInaccessibleMessage);
    // Only the read faults start with a stored key. It must still hold the old value, not one
    // generated after the failed read.
    if (c.fault == Fault::HangRead || c.fault == Fault::FailRead) {
      EXPECT_EQ(fake->values.at("vault_database_key"), "existing-key");
    }
    // No vault file exists either, because the service stopped before creating a database without
    // a usable key.
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));

    // Nothing was cached: once the store answers, the same service opens the vault.
    fake->hangingKeys.clear();
    fake->failingKeys.clear();
    fake->values.clear();
    // For write faults a key is stored as if by another writer. The other cases start from an
    // empty store, so a new key is created.
    if (c.fault == Fault::HangWrite || c.fault == Fault::FailWrite) fake->values["vault_database_key"] = "written-elsewhere";
    EXPECT_EQ(failureOf(service->database()), "");
    call([&] { service.reset(); });
    // Removing the folder returns the next case to a first start.
    std::filesystem::remove_all(vaultFile().parent_path());
  }
}

TEST_F(DatabaseServiceTest, CallersArrivingTogetherShareOneOpen) {
  using namespace asio::experimental::awaitable_operators;
  auto [first, second] = run([](DatabaseService& db) -> asio::awaitable<std::tuple<DatabaseService::Handle, DatabaseService::Handle>> {
    // The && operator runs both database() calls concurrently and waits for both. Equal handles,
    // with only one read and one write of the key, show that the second caller joined the first
    // open.
    co_return co_await (db.database() && db.database());
  }(db()));
  EXPECT_EQ(first, second);
  EXPECT_EQ(store_->operations.size(), 2u);  // one read and one write of the new key
}

TEST_F(DatabaseServiceTest, APurgeBlocksEveryAccessAndTheNextOpenStartsOver) {
  run(db().saveRoom(test::makeRoom("room-a")));
  const std::string oldKey = storedKey();

  // While the flag is set, both the raw handle and a query fail with the purging message.
  db().setPurgeInProgress(true);
  EXPECT_EQ(failureOf(db().database()), kVaultPurgingMessage);
  EXPECT_EQ(failureOf(db().getRooms()), kVaultPurgingMessage);
  // closeForPurge releases the vault before its folder is deleted below.
  run(db().closeForPurge());
  {
    LogCapture log;
    run(db().checkpoint());  // fails, and says so without raising
    EXPECT_TRUE(log.contains("DatabaseService: checkpoint failed: Database is currently being purged."));
  }
  // With the files and key gone and the flag cleared, the next access must start over: an empty
  // vault, a new key and the current schema.
  std::filesystem::remove_all(vaultFile().parent_path());
  store_->values.clear();
  db().setPurgeInProgress(false);

  EXPECT_TRUE(run(db().getRooms()).empty());
  EXPECT_NE(storedKey(), oldKey);
  EXPECT_EQ(run(db().schemaVersion()), 22);
}

TEST_F(DatabaseServiceTest, AVaultTheKeyDoesNotOpenIsSetAsideWithItsBytesAndAFreshOneCreated) {
  // Written with SQLCipher 3 defaults, so every one of the four configurations is tried.
  test::HistoricalVault fixture;
  fixture.version = 22;
  // Compatibility 3 forces the service through each configuration before it concludes that the key
  // does not fit.
  fixture.cipherCompatibility = 3;
  fixture.rooms = {{"room-a", "A", "2026-01-01T10:00:00.000Z", "master_secret_a"}};
  // Each key is 32 copies of one byte value, base64url encoded. The old and new keys therefore
  // differ, and the old one can be used again at the end.
  const std::string oldKey = base64Encode(Bytes(32, 7), Base64Alphabet::UrlSafe);
  fixture.write(vaultFile(), oldKey);
  const std::string oldBytes = readFile(vaultFile());
  const std::string newKey = base64Encode(Bytes(32, 9), Base64Alphabet::UrlSafe);
  // The store holds a key other than the one the file was written with, which is the mismatch the
  // service must detect.
  store_->values["vault_database_key"] = newKey;

  LogCapture log;
  // The rejected file is set aside and a fresh, empty vault is created with the key already
  // stored, which is kept rather than replaced.
  EXPECT_TRUE(run(db().getRooms()).empty());
  EXPECT_EQ(run(db().schemaVersion()), 22);
  EXPECT_EQ(storedKey(), newKey);

  ASSERT_TRUE(std::filesystem::exists(setAsidePath()));
  // Equal bytes show the vault was renamed, not rewritten.
  EXPECT_EQ(readFile(setAsidePath()), oldBytes);
  EXPECT_TRUE(log.contains("DatabaseService: KEY MISMATCH DETECTED. Renaming corrupt DB to " + setAsidePath().string()));
  EXPECT_TRUE(log.contains("DatabaseService: File renamed. Retrying fresh initialization..."));

  // The set-aside copy still opens with its own key.
  auto aside = sqlite::Connection::open(setAsidePath());
  aside->key(oldKey);
  aside->exec("PRAGMA cipher_compatibility = 3");
  EXPECT_EQ(aside->queryInteger("SELECT count(*) FROM rooms"), 1);
}

TEST_F(DatabaseServiceTest, ASetAsideVaultKeepsRowsThatWereOnlyInItsLogAndTheNewVaultStartsClean) {
  const std::string oldKey = base64Encode(Bytes(32, 7), Base64Alphabet::UrlSafe);
  test::HistoricalVault fixture;
  fixture.version = 22;
  fixture.write(vaultFile(), oldKey);
  // Leave a row that exists only in the write-ahead log, as a crash would.
  const auto snapshot = dir_ / "snapshot";
  std::filesystem::create_directories(snapshot);
  {
    auto writer = sqlite::Connection::open(vaultFile());
    writer->key(oldKey);
    writer->exec("PRAGMA journal_mode = WAL");
    // With automatic checkpoints off, the inserted row stays in the log instead of reaching the
    // main file.
    writer->exec("PRAGMA wal_autocheckpoint = 0");
    writer->exec("INSERT INTO rooms (id, name, created_at, room_key_ref) VALUES ('r', 'R', '2026-01-01T00:00:00.000Z', 'k')");
    std::filesystem::copy_file(vaultFile(), snapshot / "db");
    std::filesystem::copy_file(vaultFile().string() + "-wal", snapshot / "wal");
  }
  std::filesystem::copy_file(snapshot / "db", vaultFile(), std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(snapshot / "wal", vaultFile().string() + "-wal");
  // A different key makes the service reject the restored file and set it aside together with its
  // log.
  store_->values["vault_database_key"] = base64Encode(Bytes(32, 9), Base64Alphabet::UrlSafe);

  // Opening the new vault must not replay the old log into it.
  EXPECT_TRUE(run(db().getRooms()).empty());
  // warmUp writes to the new vault and restart closes it. The set-aside copy is then opened on its
  // own.
  run(db().warmUp());
  restart();

  auto aside = sqlite::Connection::open(setAsidePath());
  aside->key(oldKey);
  // The row is readable only from the log, so finding it shows that the log moved with the file it
  // belongs to.
  EXPECT_EQ(aside->queryInteger("SELECT count(*) FROM rooms WHERE id = 'r'"), 1);
}

TEST(VaultFilesTest, CompanionsMoveWithTheVaultAndNeverStayBehind) {
  test::TempDir dir;
  const auto file = dir / "v.db";
  const auto aside = dir / "v.db.corrupt_1";
  // With no vault file, the call moves nothing and returns false.
  EXPECT_FALSE(vault::setAsideVaultFiles(file, aside));  // nothing to set aside

  writeFile(file, "main");
  writeFile(dir / "v.db-wal", "log");
  writeFile(dir / "v.db-shm", "index");
  // Each companion is renamed by appending its suffix to the new name, for example v.db-wal to
  // v.db.corrupt_1-wal, and none remains under the old name.
  ASSERT_TRUE(vault::setAsideVaultFiles(file, aside));
  EXPECT_EQ(readFile(aside), "main");
  EXPECT_EQ(readFile(dir / "v.db.corrupt_1-wal"), "log");
  EXPECT_EQ(readFile(dir / "v.db.corrupt_1-shm"), "index");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(dir / "v.db-wal"));
  EXPECT_FALSE(std::filesystem::exists(dir / "v.db-shm"));

  // A companion whose target name is taken by a folder cannot be moved: it is deleted instead.
  writeFile(file, "main");
  writeFile(dir / "v.db-journal", "journal");
  // A folder now holds the journal's target name, so the rename must fail.
  std::filesystem::create_directories(dir / "v.db.corrupt_2-journal" / "occupied");
  // The call still reports success and the journal is gone, so no companion is left beside the
  // vault's name.
  ASSERT_TRUE(vault::setAsideVaultFiles(file, dir / "v.db.corrupt_2"));
  EXPECT_FALSE(std::filesystem::exists(dir / "v.db-journal"));
}

TEST_F(DatabaseServiceTest, AVaultWrittenWithSqlcipher3DefaultsOpensWithItsData) {
  struct Case {
    int compatibility;
    int expectedSetting;
  };
  // Each case pairs the cipher compatibility the fixture is written with and the cipherSetting the
  // handle must report after opening it.
  for (const Case c : {Case{4, 0}, Case{3, 1}}) {
    SCOPED_TRACE(c.compatibility);
    // Each case starts from a restart and an empty folder, so the previous case's open vault and
    // files do not count.
    restart();
    std::filesystem::remove_all(vaultFile().parent_path());
    test::HistoricalVault fixture;
    fixture.version = 22;
    fixture.cipherCompatibility = c.compatibility;
    fixture.rooms = {{"room-a", "A", "2026-01-01T10:00:00.000Z", "master_secret_a"}};
    fixture.entries = {{"e1", "room-a", "2026-01-01T10:00:01.000000Z", "device-a", "c2VhbGVk", "bm9uY2U=", std::nullopt}};
    const std::string key = base64Encode(Bytes(32, 5), Base64Alphabet::UrlSafe);
    fixture.write(vaultFile(), key);
    store_->values["vault_database_key"] = key;

    const auto handle = run(db().database());
    EXPECT_EQ(handle->cipherSetting(), c.expectedSetting);
    const auto rooms = run(db().getRooms());
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].name, "A");
    EXPECT_EQ(run(db().getLatestEntries("room-a")).size(), 1u);
    // Nothing set aside means the file opened with its data, rather than being taken for a key
    // mismatch.
    EXPECT_FALSE(std::filesystem::exists(setAsidePath()));
  }
}

TEST_F(DatabaseServiceTest, ALockedVaultFailsWithTheUnderlyingErrorAndStaysInPlace) {
  run(db().saveRoom(test::makeRoom("room-a")));
  restart();
  auto locker = rawConnection();
  // Exclusive locking mode with an open exclusive transaction holds the lock until ROLLBACK, so
  // the service can neither read nor write.
  locker->exec("PRAGMA locking_mode = EXCLUSIVE");
  locker->exec("BEGIN EXCLUSIVE");

  // A lock surfaces as SQLite's own message and must not be taken for a wrong key, so nothing is
  // set aside.
  EXPECT_EQ(failureOf(db().getRooms()), "database is locked");
  EXPECT_FALSE(std::filesystem::exists(setAsidePath()));

  locker->exec("ROLLBACK");
  locker->close();
  // Once the lock is released, the same service reads the room saved before, so the failed attempt
  // left no state behind.
  EXPECT_EQ(run(db().getRooms()).size(), 1u);
}

// Only the installation's user may read the vault: its folder is 0700, the vault and the files
// SQLite keeps beside it 0600, also when an older version left them open to others.
TEST_F(DatabaseServiceTest, TheVaultAndItsFolderAreTheOwnersAlone) {
  // Masking with 0777 keeps only the permission bits and drops the file-type bits from st_mode.
  auto modeOf = [](const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };
  const auto folder = vaultFile().parent_path();
  // warmUp must have written through the log, since the -wal and -shm files are expected to exist
  // and are checked like the vault.
  const std::vector<std::filesystem::path> files = {vaultFile(), vaultFile().string() + "-wal",
                                                    vaultFile().string() + "-shm"};
  run(db().warmUp());
  EXPECT_EQ(modeOf(folder), 0700u);
  for (const auto& f : files) EXPECT_EQ(modeOf(f), 0600u) << f;

  // The modes are opened up after a restart, the way an older install might leave them, and the
  // next warmUp must tighten them again.
  restart();
  ::chmod(folder.c_str(), 0755);
  for (const auto& f : files) ::chmod(f.c_str(), 0644);
  run(db().warmUp());
  EXPECT_EQ(modeOf(folder), 0700u);
  for (const auto& f : files) EXPECT_EQ(modeOf(f), 0600u) << f;
}

TEST_F(DatabaseServiceTest, AnUnusableVaultPathFailsAndNothingIsCached) {
  // The open fails on a folder, which must not be taken for a key mismatch. Once the folder is
  // removed, the same service opens normally.
  std::filesystem::create_directories(vaultFile());  // a folder where the file belongs
  EXPECT_NE(failureOf(db().database()), "");
  EXPECT_FALSE(std::filesystem::exists(setAsidePath()));
  std::filesystem::remove(vaultFile());
  EXPECT_EQ(run(db().schemaVersion()), 22);
}

// File permissions do not bind root. Run as root (CI), the process takes the identity of an
// ordinary user for the scope (every thread: glibc applies seteuid process-wide), after handing
// it the test's folder, and becomes root again at the end.
class OrdinaryUserScope {
 public:
  static constexpr uid_t kNobody = 65534;

  // Does nothing unless the effective user is root, so an ordinary run is unchanged. Ownership is
  // handed over first, every entry and then the folder itself, because the process can no longer
  // chown once it has dropped root. The group is changed before the user, since setegid needs root
  // privileges.
  explicit OrdinaryUserScope(const std::filesystem::path& folder) {
    if (::geteuid() != 0) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) throw std::runtime_error("cannot hand over the folder");
    }
    if (::lchown(folder.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("cannot hand over the folder");
    if (::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0) throw std::runtime_error("cannot drop privileges");
    dropped_ = true;
  }
  ~OrdinaryUserScope() {
    // Root is regained in the reverse order. The user comes first, because only with root back can
    // the group be reset to 0.
    if (dropped_ && (::seteuid(0) != 0 || ::setegid(0) != 0)) std::abort();  // the rest of the run needs root back
  }
  OrdinaryUserScope(const OrdinaryUserScope&) = delete;
  OrdinaryUserScope& operator=(const OrdinaryUserScope&) = delete;

 private:
  bool dropped_ = false;
};

TEST_F(DatabaseServiceTest, AReadOnlyVaultFailsInsteadOfOpeningHalfWorking) {
  run(db().warmUp());
  restart();
  // Only the owner may read, and no one may write.
  std::filesystem::permissions(vaultFile(), std::filesystem::perms::owner_read);
  {
    // As root the permission bits would not apply, so the open is attempted as the ordinary user
    // who now owns the folder.
    OrdinaryUserScope ordinaryUser(dir_.path());
    // Opening must fail with SQLite's read-only error rather than return a handle that can read
    // but not write.
    EXPECT_EQ(failureOf(db().database()), "attempt to write a readonly database");
  }
  std::filesystem::permissions(vaultFile(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // With write access restored, the same service opens, so the failure was not cached.
  EXPECT_EQ(failureOf(db().database()), "");
}

TEST_F(DatabaseServiceTest, WarmUpWritesItsRowAndSwallowsErrors) {
  LogCapture log;
  run(db().warmUp());
  EXPECT_TRUE(log.contains("DatabaseService: Warmup complete."));
  restart();
  // warmUp leaves exactly one row with id 1 in _warmup, which is read here through a separate
  // connection after the restart.
  EXPECT_EQ(rawConnection()->queryInteger("SELECT count(*) FROM _warmup WHERE id = 1"), 1);

  log.clear();
  restart();
  // A failing key read makes the warm-up fail. The call must still return normally and only leave
  // out the completion line.
  store_->failingKeys.insert("vault_database_key");
  run(db().warmUp());
  EXPECT_FALSE(log.contains("DatabaseService: Warmup complete."));
}

TEST_F(DatabaseServiceTest, StatementsOutsideTheVaultThreadAbortInDebugBuilds) {
  if (!kDebugBuild) GTEST_SKIP() << "the check exists in debug builds only";
  // The threadsafe style re-executes the test binary for the death test instead of forking a
  // process that already runs threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Using a statement on the test thread instead of the vault's thread must abort. Any message is
  // accepted.
  EXPECT_DEATH(
      {
        auto handle = run(db().database());
        handle->rooms().getRooms();  // on the test thread
      },
      "");
}

}  // namespace
}  // namespace qm
