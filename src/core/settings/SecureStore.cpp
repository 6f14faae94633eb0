/*
 * Reads each key with read() in turn and returns the values in key order; the first read that
 * throws ends the call.
 */
#include "settings/SecureStore.h"

namespace qm {

boost::asio::awaitable<std::vector<std::optional<std::string>>> SecureStore::readMany(std::vector<std::string> keys) {
  std::vector<std::optional<std::string>> values;
  values.reserve(keys.size());
  for (auto& key : keys) values.push_back(co_await read(std::move(key)));
  co_return values;
}

}  // namespace qm
