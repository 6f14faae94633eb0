/*
 * Keeps string key-value pairs in one owner-only JSON file, handing each operation to thread_.run.
 * load reads the file once and caches the map, so later lookups use the cache. write and remove
 * build a changed copy, persist it through a temporary file that is flushed and renamed over the
 * real one, and only then replace the cache, so a failed write leaves both the file and the cache
 * as they were. A corrupt file is reported, and since write and remove call load first, neither
 * ever overwrites it.
 */
#include "platform/FileSecureStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "util/BoundedJson.h"
#include "util/OwnerOnlyFiles.h"

namespace qm {
namespace {

// load accepts a file only when both the format tag and the version match these exactly.
constexpr const char* kFormat = "quillmere-secure-store";
constexpr int kVersion = 1;

// Every I/O error becomes a SecureStoreError naming the step, the path and the errno text.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw SecureStoreError("Secure store: " + what + " " + path.string() + ": " + std::strerror(error));
}

void ensureFolder(const std::filesystem::path& folder) {
  try {
    makeOwnerOnlyFolder(folder);
  } catch (const std::filesystem::filesystem_error& e) {
    fail("cannot create folder", folder, e.code().value());
  }
}

// write may take fewer bytes than asked; the loop resumes from the count written, and it retries
// on EINTR.
void writeAll(int fd, const std::string& data, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", path, errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

// The fsync on the folder makes the rename itself durable; its result is ignored.
void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename is already done; a folder we cannot open is not fatal
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FileSecureStore::FileSecureStore(std::filesystem::path file) : file_(std::move(file)), thread_("secure-store") {}

FileSecureStore::~FileSecureStore() { thread_.stop(); }

const FileSecureStore::Values& FileSecureStore::load() {
  if (cache_) return *cache_;
  std::error_code ec;
  // A missing file gives an empty map; an error while checking falls through to the read, which
  // then fails.
  if (!std::filesystem::exists(file_, ec) && !ec) return cache_.emplace();
  std::ifstream in(file_, std::ios::binary);
  // ifstream need not set errno, so EIO is reported when errno is zero.
  if (!in) fail("cannot read", file_, errno != 0 ? errno : EIO);
  std::stringstream buffer;
  buffer << in.rdbuf();
  Values values;
  try {
    const auto doc = parseBoundedJson(buffer.str());
    // The version is compared as read: a number no int can hold must not be converted to one.
    if (!doc.is_object() || doc.value("format", "") != kFormat || doc.value("version", nlohmann::json()) != kVersion ||
        !doc.contains("values") || !doc["values"].is_object()) {
      throw std::runtime_error("unexpected layout");
    }
    for (const auto& [key, value] : doc["values"].items()) {
      if (!value.is_string()) throw std::runtime_error("value is not text");
      values.emplace(key, value.get<std::string>());
    }
  } catch (const std::exception&) {
    throw SecureStoreError("Secure store is corrupt: " + file_.string() +
                           " cannot be read. It was left untouched; move it away to start over.");
  }
  return cache_.emplace(std::move(values));
}

void FileSecureStore::persist(const Values& values) {
  nlohmann::json doc = {{"format", kFormat}, {"version", kVersion}, {"values", values}};
  const std::string text = doc.dump();
  const auto folder = file_.parent_path();
  ensureFolder(folder);
  const auto temp = std::filesystem::path(file_.string() + ".tmp");
  // A temporary file left by an interrupted write is removed (a link is removed, never
  // followed); the new one is created afresh, so nothing else can be holding it open.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) fail("cannot remove", temp, errno);
  // Mode 0600 keeps the new file readable by its owner only.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create", temp, errno);
  // On a write or flush error the descriptor is closed and the temporary file deleted before
  // rethrowing, leaving the old file in place.
  try {
    writeAll(fd, text, temp);
    if (::fsync(fd) != 0) fail("cannot flush", temp, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  ::close(fd);
  // rename replaces the file in one step, so a reader finds either the old contents or the new,
  // never a half-written file.
  if (::rename(temp.c_str(), file_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    fail("cannot replace", file_, error);
  }
  syncFolder(folder);
}

std::optional<std::string> FileSecureStore::lookup(const Values& values, const std::string& key) {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

boost::asio::awaitable<std::optional<std::string>> FileSecureStore::read(std::string key) {
  return thread_.run([this, key = std::move(key)]() -> std::optional<std::string> {
    return lookup(load(), key);
  });
}

boost::asio::awaitable<std::vector<std::optional<std::string>>> FileSecureStore::readMany(std::vector<std::string> keys) {
  return thread_.run([this, keys = std::move(keys)]() -> std::vector<std::optional<std::string>> {
    const Values& values = load();
    std::vector<std::optional<std::string>> found;
    found.reserve(keys.size());
    for (const auto& key : keys) found.push_back(lookup(values, key));
    return found;
  });
}

boost::asio::awaitable<void> FileSecureStore::write(std::string key, std::string value) {
  return thread_.run([this, key = std::move(key), value = std::move(value)] {
    // A copy of the cached map; next[key] adds the key or overwrites its value, and the cache
    // changes only after persist returns.
    Values next = load();
    next[key] = value;
    persist(next);
    cache_ = std::move(next);
  });
}

boost::asio::awaitable<void> FileSecureStore::remove(std::string key) {
  return thread_.run([this, key = std::move(key)] {
    const Values& current = load();
    // Removing an absent key writes nothing.
    if (!current.contains(key)) return;
    Values next = current;
    next.erase(key);
    persist(next);
    cache_ = std::move(next);
  });
}

boost::asio::awaitable<void> FileSecureStore::removeAll() {
  return thread_.run([this] {
    std::error_code ec;
    // The leftover temporary file goes first, with its error ignored; a missing store file is no
    // error, since remove then returns false with ec cleared, and the empty cache spares later
    // reads the disk.
    std::filesystem::remove(std::filesystem::path(file_.string() + ".tmp"), ec);
    if (!std::filesystem::remove(file_, ec) && ec) fail("cannot remove", file_, ec.value());
    cache_.emplace();
  });
}

}  // namespace qm
