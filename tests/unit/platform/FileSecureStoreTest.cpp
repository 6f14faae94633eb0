/*
 * Tests a key-value store kept as one JSON file in a Quillmere folder, driven through awaitable
 * read, write, remove, readMany and removeAll calls run on the LoopTest loop. Most checks reopen
 * the file with a fresh FileSecureStore to see what a restarted process would find. The cases
 * cover persistence and file modes, a leftover .tmp from an interrupted write, a symlink placed at
 * the .tmp path, corrupt contents that must be refused and left as they are, and removal of
 * everything.
 */
#include "platform/FileSecureStore.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/LoopTest.h"
#include "support/TempDir.h"

namespace qm {
namespace {

namespace asio = boost::asio;

class FileSecureStoreTest : public test::LoopTest {
 protected:
  // The Quillmere folder is not created by the fixture, so in the first test the store itself must
  // make it, and the 0700 check depends on that.
  std::filesystem::path file() const { return dir_ / "Quillmere" / "secure_store.json"; }

  // Each call opens the file anew, as a restarted process would.
  std::optional<std::string> readFresh(const std::string& key) {
    FileSecureStore store(file());
    return run(store.read(key));
  }

  test::TempDir dir_;
};

// Keeps only the permission bits, so modes compare as 0600 or 0700 without the file type bits; a
// failed stat is reported and the zeroed mode is returned.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST_F(FileSecureStoreTest, KeepsValuesAcrossRestartsWithOwnerOnlyPermissions) {
  {
    FileSecureStore store(file());
    run([&]() -> asio::awaitable<void> {
      // Reading before the file exists yields nullopt rather than an error.
      EXPECT_EQ(co_await store.read("device_id"), std::nullopt);
      co_await store.write("device_id", "abc");
      co_await store.write("qm_tor_enabled", "true");
      co_await store.write("empty", "");
      co_await store.remove("qm_tor_enabled");
      // Removing a key that was never written completes without throwing.
      co_await store.remove("never_there");
    }());
  }
  EXPECT_EQ(readFresh("device_id"), "abc");
  EXPECT_EQ(readFresh("empty"), "") << "an empty text is a value, not absence";
  EXPECT_EQ(readFresh("qm_tor_enabled"), std::nullopt);
  FileSecureStore store(file());
  // readMany answers position by position: the empty string, absent, then abc.
  const std::vector<std::optional<std::string>> expected{"", std::nullopt, "abc"};
  EXPECT_EQ(run(store.readMany({"empty", "qm_tor_enabled", "device_id"})), expected) << "in the order asked";
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(modeOf(file().parent_path()), 0700u);
}

TEST_F(FileSecureStoreTest, CrashDuringWriteLeavesTheOldValue) {
  {
    FileSecureStore store(file());
    run(store.write("vault_database_key", "old"));
  }
  // A crash between writing the temporary file and renaming it leaves this behind.
  { std::ofstream(file().string() + ".tmp") << "{\"format\":\"quillmere-secure-st"; }
  EXPECT_EQ(readFresh("vault_database_key"), "old");
  FileSecureStore store(file());
  run(store.write("vault_database_key", "new"));
  EXPECT_EQ(readFresh("vault_database_key"), "new");
  // After a successful write no .tmp remains, so the temporary file was renamed into place over
  // the stale one.
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
}

// A folder made by an older version (or by hand) is tightened, and a link planted where the
// temporary file goes is replaced, never written through.
TEST_F(FileSecureStoreTest, AnExistingFolderIsTightenedAndALinkIsNeverFollowed) {
  std::filesystem::create_directories(file().parent_path());
  ::chmod(file().parent_path().c_str(), 0755);
  const auto elsewhere = dir_ / "elsewhere.txt";
  { std::ofstream(elsewhere) << "untouched"; }
  // The link points at elsewhere.txt; reading that file at the end shows the write did not go
  // through the link.
  std::filesystem::create_symlink(elsewhere, file().string() + ".tmp");

  FileSecureStore store(file());
  run(store.write("device_id", "abc"));
  EXPECT_EQ(modeOf(file().parent_path()), 0700u);
  // The store file ends up as a regular file with mode 0600, not as the link renamed into place.
  EXPECT_FALSE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(readFresh("device_id"), "abc");
  std::ifstream in(elsewhere);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "untouched");
}

TEST_F(FileSecureStoreTest, CorruptFileIsAnErrorAndIsNeverOverwritten) {
  std::filesystem::create_directories(file().parent_path());
  // Each entry is written as the whole file: a cut-off JSON text, then a version number too large
  // for any integer.
  const std::vector<std::string> corrupt = {
      "{\"format\":\"quillmere-secure-store\",\"version\":1,\"values\":{\"vault_database_",
      // A version no integer can hold (read as one, it was undefined behaviour).
      "{\"format\":\"quillmere-secure-store\",\"version\":1e122,\"values\":{}}",
  };
  for (const std::string& garbage : corrupt) {
    { std::ofstream(file()) << garbage; }
    FileSecureStore store(file());
    EXPECT_THROW(run(store.read("vault_database_key")), SecureStoreError) << garbage;
    // A write must fail too, since writing would replace the unreadable contents.
    EXPECT_THROW(run(store.write("vault_database_key", "fresh")), SecureStoreError) << garbage;
    std::ifstream in(file());
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file still holds exactly the corrupt text.
    EXPECT_EQ(content, garbage);
  }
}

TEST_F(FileSecureStoreTest, RemoveAllEmptiesTheStore) {
  FileSecureStore store(file());
  run([&]() -> asio::awaitable<void> {
    co_await store.write("device_id", "abc");
    co_await store.removeAll();
    EXPECT_EQ(co_await store.read("device_id"), std::nullopt);
  }());
  // removeAll deletes the file itself rather than leaving an empty object behind.
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(readFresh("device_id"), std::nullopt);
}

}  // namespace
}  // namespace qm
