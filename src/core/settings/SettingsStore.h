// Typed access to every key of the secure store, with the reading rules of the application:
// a flag is set only when its text is exactly "true" ("qm_haptic_enabled" is the exception: set
// unless exactly "false"). Lives on the core loop. Several SettingsStore handles may share one
// SecureStore; they behave identically.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "settings/SecureStore.h"
#include "util/Timings.h"

namespace qm {

// The two boolean reading rules, as pure functions of the stored text.
bool readsAsSet(const std::optional<std::string>& stored);
bool readsAsSetUnlessFalse(const std::optional<std::string>& stored);

class SettingsStore {
 public:
  using Task = boost::asio::awaitable<void>;
  template <class T>
  using Async = boost::asio::awaitable<T>;

  SettingsStore(std::shared_ptr<SecureStore> store, Timings timings);

  SecureStore& secureStore() { return *store_; }

  // Identities
  Async<std::optional<std::string>> deviceId();
  Task setDeviceId(std::string id);
  Async<std::optional<std::string>> quotaId();
  Task setQuotaId(std::string id);

  // Vault key: read and written without a bound here; the vault bounds them itself.
  Async<std::optional<std::string>> vaultDatabaseKey();
  Task setVaultDatabaseKey(std::string key);

  // Room master secrets under their key references ("master_secret_" + UUID). The read is
  // bounded by the secret limit and a time-out reads as absent; the bounded write throws
  // TimeoutError; removal is bounded and ignores every failure; storeMasterSecret (for a
  // received key bundle) waits as long as the store needs.
  Async<std::optional<std::string>> readMasterSecret(std::string keyRef);
  Task writeMasterSecret(std::string keyRef, std::string base64Secret);
  Task storeMasterSecret(std::string keyRef, std::string base64Secret);
  Task removeMasterSecret(std::string keyRef);

  // Network choice
  struct NetworkChoice {
    bool offlineMode = false;
    bool choiceMade = false;
    bool torEnabled = false;
  };
  // The three flags together, in one request to the store (read before every connection).
  Async<NetworkChoice> networkChoice();
  Async<bool> isOfflineModeEnabled();
  Task setOfflineModeEnabled(bool enabled);
  Async<bool> isTorChoiceMade();
  Async<bool> isTorEnabled();
  Task setTorEnabled(bool enabled);
  // The first-run answer: writes "qm_tor_enabled", then "qm_tor_choice_made" = "true", then
  // "qm_offline_mode_enabled" = "false", in this order.
  Task saveNetworkChoice(bool useTor);

  // PIN lock and decoy PIN. Enabling writes the secret before the flag; disabling removes the
  // secret before clearing the flag, and disabling the PIN lock disables the decoy PIN too.
  Async<bool> isPasslockEnabled();
  Async<std::optional<std::string>> passlockSecret();
  Task enablePasslock(std::string secret);
  Task disablePasslock();
  Async<bool> isPasslockPlusEnabled();
  Async<std::optional<std::string>> passlockPlusSecret();
  Task enablePasslockPlus(std::string secret);
  Task disablePasslockPlus();
  // Replace the stored secret alone, leaving the flags as they are (an old stored form being
  // brought up to date).
  Task replacePasslockSecret(std::string secret);
  Task replacePasslockPlusSecret(std::string secret);

  // Preferences with no writer in the application; a value placed in the store is honoured.
  Async<bool> isSecureKeyboardEnabled();
  Async<bool> isHapticEnabled();
  Async<std::string> appearanceId();

  // Reads the crypto warm-up key; the answer is meaningless and only moves the cost of the
  // first store access out of the first user action.
  Task touchWarmupCheck();

  Task removeAll();

 private:
  Async<std::optional<std::string>> read(std::string_view key);
  Task write(std::string_view key, std::string value);
  Task writeFlag(std::string_view key, bool value);
  Task remove(std::string_view key);

  std::shared_ptr<SecureStore> store_;
  Timings timings_;
};

}  // namespace qm
