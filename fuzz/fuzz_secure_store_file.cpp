// The file-backed secure store over arbitrary file contents: it reads the file as the store or
// refuses it as corrupt (SecureStoreError), never as an empty store and never otherwise; a file
// it reads keeps every value through a write, read back by a new store from the written file.
// The file lives on /dev/shm so that a run does not wear a disk.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/FileSecureStore.h"
#include "support/FuzzRun.h"

using namespace qm;
namespace asio = boost::asio;

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::path("/dev/shm") / ("qm-fuzz-store-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
  }();
  return path;
}

// What the file holds as the store sees it, read independently: the values, or nullopt when the
// store must refuse the file.
std::optional<std::map<std::string, std::string>> expectedValues(const std::string& text) {
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const auto format = doc.find("format");
  const auto version = doc.find("version");
  const auto values = doc.find("values");
  if (format == doc.end() || *format != "quillmere-secure-store") return std::nullopt;
  if (version == doc.end() || !version->is_number() || *version != 1) return std::nullopt;
  if (values == doc.end() || !values->is_object()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : values->items()) {
    if (!value.is_string()) return std::nullopt;
    out.emplace(key, value.get<std::string>());
  }
  return out;
}

std::vector<std::string> keysOf(const std::map<std::string, std::string>& values) {
  std::vector<std::string> keys;
  for (const auto& entry : values) keys.push_back(entry.first);
  keys.push_back("qm_absent_key");
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static asio::io_context io;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto file = folder() / "secure_store.json";
  std::filesystem::remove(file);
  std::filesystem::remove(file.string() + ".tmp");
  std::ofstream(file, std::ios::binary) << text;
  const auto expected = expectedValues(text);

  // A key we did not write is read as absent; every value reads back as the file holds it.
  std::vector<std::optional<std::string>> read;
  bool refused = false;
  {
    FileSecureStore store(file);
    std::vector<std::string> keys = expected ? keysOf(*expected) : std::vector<std::string>{"qm_absent_key"};
    auto readAll = [&]() -> asio::awaitable<void> { read = co_await store.readMany(keys); };
    if (auto error = fuzz::runToEnd(io, readAll())) {
      try {
        std::rethrow_exception(error);
      } catch (const SecureStoreError&) {
        refused = true;
      } catch (...) {
        fuzz::fail("a failure that is not a SecureStoreError");
      }
    }
    fuzz::require(refused == !expected.has_value(), refused ? "a readable file refused" : "a corrupt file read");
    if (refused) return 0;
    std::size_t i = 0;
    for (const auto& [key, value] : *expected) fuzz::require(read[i++] == value, "a value read differently");
    fuzz::require(!read.back().has_value(), "an absent key read as present");

    auto write = [&]() -> asio::awaitable<void> { co_await store.write("qm_fuzz_written", "written"); };
    fuzz::require(!fuzz::runToEnd(io, write()), "a write to a readable store failed");
  }
  // The written file holds the old values and the new one.
  FileSecureStore reopened(file);
  auto all = *expected;
  all["qm_fuzz_written"] = "written";
  std::vector<std::string> keys = keysOf(all);
  auto readAgain = [&]() -> asio::awaitable<void> { read = co_await reopened.readMany(keys); };
  fuzz::require(!fuzz::runToEnd(io, readAgain()), "the written file cannot be read");
  std::size_t i = 0;
  for (const auto& [key, value] : all) fuzz::require(read[i++] == value, "a value lost by a write");
  return 0;
}
