// An in-memory secure store for unit tests. Records every operation in order ("read k",
// "write k=v", "remove k", "removeAll"); can be told to fail, or to hang until cancelled, for
// chosen keys. On the core loop.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/SecureStore.h"

namespace qm::test {

class FakeSecureStore final : public SecureStore {
 public:
  boost::asio::awaitable<std::optional<std::string>> read(std::string key) override;
  boost::asio::awaitable<void> write(std::string key, std::string value) override;
  boost::asio::awaitable<void> remove(std::string key) override;
  boost::asio::awaitable<void> removeAll() override;
  std::string location() const override { return "memory"; }

  std::map<std::string, std::string> values;
  std::vector<std::string> operations;
  std::set<std::string> failingKeys;  // operations on these throw SecureStoreError
  std::set<std::string> hangingKeys;  // operations on these never finish unless cancelled

 private:
  boost::asio::awaitable<void> obstruct(const std::string& key);
};

}  // namespace qm::test
