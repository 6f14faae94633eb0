// The secure store on platforms without a system keystore binding (Linux here): one JSON file
// in the app folder, readable only by its owner (folder 0700, file 0600). Every change is
// written to a temporary file, flushed to disk and renamed over the old file, so a crash leaves
// either the old or the new content, never a mix. A file that cannot be parsed is reported as
// SecureStoreError and never replaced by an empty store: losing the vault key would lose the
// vault. Called on the core loop; file I/O runs on the store's own thread.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "settings/SecureStore.h"
#include "util/SerialThread.h"

namespace qm {

class FileSecureStore final : public SecureStore {
 public:
  explicit FileSecureStore(std::filesystem::path file);
  ~FileSecureStore() override;

  boost::asio::awaitable<std::optional<std::string>> read(std::string key) override;
  boost::asio::awaitable<std::vector<std::optional<std::string>>> readMany(std::vector<std::string> keys) override;
  boost::asio::awaitable<void> write(std::string key, std::string value) override;
  boost::asio::awaitable<void> remove(std::string key) override;
  boost::asio::awaitable<void> removeAll() override;
  std::string location() const override { return file_.string(); }

 private:
  using Values = std::map<std::string, std::string>;

  static std::optional<std::string> lookup(const Values& values, const std::string& key);
  // Store-thread only.
  const Values& load();
  void persist(const Values& values);

  std::filesystem::path file_;
  std::optional<Values> cache_;  // store-thread only
  SerialThread thread_;
};

}  // namespace qm
