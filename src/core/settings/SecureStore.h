// The platform's secure key-value store: text keys to text values, every operation atomic for
// its key. Implementations are called from the core loop and resume their caller there; their
// own I/O runs elsewhere, so a slow store never blocks the loop.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace qm {

// The store could not be read or written (unreadable, corrupt, disk full, denied).
class SecureStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecureStore {
 public:
  virtual ~SecureStore() = default;

  // The value, or nullopt when the key is absent (never an empty text for absence).
  virtual boost::asio::awaitable<std::optional<std::string>> read(std::string key) = 0;
  // Several values at once, in the order of the keys. A store that runs its I/O elsewhere answers
  // them in one trip there; this default reads them one after the other.
  virtual boost::asio::awaitable<std::vector<std::optional<std::string>>> readMany(std::vector<std::string> keys);
  virtual boost::asio::awaitable<void> write(std::string key, std::string value) = 0;
  // Removing a missing key is not an error.
  virtual boost::asio::awaitable<void> remove(std::string key) = 0;
  // Removes every key of the application (used only by the power wipe).
  virtual boost::asio::awaitable<void> removeAll() = 0;

  // Where the values live, for status reports. Never a value.
  virtual std::string location() const = 0;
};

}  // namespace qm
