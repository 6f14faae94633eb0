/*
 * Each call logs its operation before obstruct(), so even a failing or hanging key shows up in
 * operations, and only then acts on the values map; removeAll() skips obstruct() and so never
 * fails or hangs.
 */
#include "support/FakeSecureStore.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qm::test {

// A hanging key waits on a timer that never expires, and cancelling it throws out of the wait, so
// the failing-key check is reached only for keys that do not hang.
boost::asio::awaitable<void> FakeSecureStore::obstruct(const std::string& key) {
  if (hangingKeys.contains(key)) {
    boost::asio::steady_timer never(co_await boost::asio::this_coro::executor,
                                    std::chrono::steady_clock::time_point::max());
    co_await never.async_wait(boost::asio::use_awaitable);  // throws when cancelled
  }
  if (failingKeys.contains(key)) throw SecureStoreError("fake store failure on " + key);
}

boost::asio::awaitable<std::optional<std::string>> FakeSecureStore::read(std::string key) {
  operations.push_back("read " + key);
  co_await obstruct(key);
  auto it = values.find(key);
  if (it == values.end()) co_return std::nullopt;
  co_return it->second;
}

boost::asio::awaitable<void> FakeSecureStore::write(std::string key, std::string value) {
  operations.push_back("write " + key + "=" + value);
  co_await obstruct(key);
  values[key] = value;
}

boost::asio::awaitable<void> FakeSecureStore::remove(std::string key) {
  operations.push_back("remove " + key);
  co_await obstruct(key);
  values.erase(key);
}

boost::asio::awaitable<void> FakeSecureStore::removeAll() {
  operations.push_back("removeAll");
  values.clear();
  co_return;
}

}  // namespace qm::test
