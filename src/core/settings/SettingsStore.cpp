/*
 * Maps each application setting onto the secure store. Flags are stored as the texts "true" and
 * "false", secrets and ids as given, and every key comes from keys. Simple getters and setters
 * hand back the store's awaitable directly, while multi-step operations await each write in turn,
 * so an interrupted sequence leaves the keys written so far. Master-secret access is bounded by
 * timings_.secureStoreSecretLimit through withTimeout, and the read, write and remove paths each
 * react to a timeout differently.
 */
#include "settings/SettingsStore.h"

#include "settings/SettingsKeys.h"
#include "util/WithTimeout.h"

namespace qm {

// Only the exact text "true" counts as set; a missing key, "false" or any other text reads as off.
bool readsAsSet(const std::optional<std::string>& stored) { return stored && *stored == "true"; }

// The opposite default: only the exact text "false" is off, so a key that was never written reads
// as on.
bool readsAsSetUnlessFalse(const std::optional<std::string>& stored) { return !(stored && *stored == "false"); }

SettingsStore::SettingsStore(std::shared_ptr<SecureStore> store, Timings timings)
    : store_(std::move(store)), timings_(timings) {}

SettingsStore::Async<std::optional<std::string>> SettingsStore::read(std::string_view key) {
  // The key becomes an owned string passed by value, so the caller's view need not outlive the
  // returned awaitable.
  return store_->read(std::string(key));
}

SettingsStore::Task SettingsStore::write(std::string_view key, std::string value) {
  return store_->write(std::string(key), std::move(value));
}

SettingsStore::Task SettingsStore::writeFlag(std::string_view key, bool value) {
  return store_->write(std::string(key), value ? "true" : "false");
}

SettingsStore::Task SettingsStore::remove(std::string_view key) { return store_->remove(std::string(key)); }

SettingsStore::Async<std::optional<std::string>> SettingsStore::deviceId() { return read(keys::kDeviceId); }
SettingsStore::Task SettingsStore::setDeviceId(std::string id) { return write(keys::kDeviceId, std::move(id)); }
SettingsStore::Async<std::optional<std::string>> SettingsStore::quotaId() { return read(keys::kQuotaId); }
SettingsStore::Task SettingsStore::setQuotaId(std::string id) { return write(keys::kQuotaId, std::move(id)); }

SettingsStore::Async<std::optional<std::string>> SettingsStore::vaultDatabaseKey() {
  return read(keys::kVaultDatabaseKey);
}
SettingsStore::Task SettingsStore::setVaultDatabaseKey(std::string key) {
  return write(keys::kVaultDatabaseKey, std::move(key));
}

SettingsStore::Async<std::optional<std::string>> SettingsStore::readMasterSecret(std::string keyRef) {
  // A read that outlasts the limit is treated as an absent secret; store errors still reach the
  // caller.
  try {
    co_return co_await withTimeout(store_->read(std::move(keyRef)), timings_.secureStoreSecretLimit);
  } catch (const TimeoutError&) {
    co_return std::nullopt;
  }
}

SettingsStore::Task SettingsStore::writeMasterSecret(std::string keyRef, std::string base64Secret) {
  // Unlike the read, a timeout here propagates to the caller.
  co_await withTimeout(store_->write(std::move(keyRef), std::move(base64Secret)), timings_.secureStoreSecretLimit);
}

SettingsStore::Task SettingsStore::storeMasterSecret(std::string keyRef, std::string base64Secret) {
  // The same write as writeMasterSecret, but without the time limit.
  return store_->write(std::move(keyRef), std::move(base64Secret));
}

SettingsStore::Task SettingsStore::removeMasterSecret(std::string keyRef) {
  try {
    // Every std::exception is swallowed here, a timeout included.
    co_await withTimeout(store_->remove(std::move(keyRef)), timings_.secureStoreSecretLimit);
  } catch (const std::exception&) {
    // Removal is best effort: a key left behind is unreachable once no record refers to it.
  }
}

SettingsStore::Async<SettingsStore::NetworkChoice> SettingsStore::networkChoice() {
  std::vector<std::string> wanted{std::string(keys::kOfflineModeEnabled), std::string(keys::kTorChoiceMade),
                                  std::string(keys::kTorEnabled)};
  // A single readMany call, so a store that batches its reads answers all three in one trip. The
  // values are indexed in the order of wanted.
  const auto values = co_await store_->readMany(std::move(wanted));
  co_return NetworkChoice{readsAsSet(values.at(0)), readsAsSet(values.at(1)), readsAsSet(values.at(2))};
}

SettingsStore::Async<bool> SettingsStore::isOfflineModeEnabled() {
  co_return readsAsSet(co_await read(keys::kOfflineModeEnabled));
}
SettingsStore::Task SettingsStore::setOfflineModeEnabled(bool enabled) {
  return writeFlag(keys::kOfflineModeEnabled, enabled);
}
SettingsStore::Async<bool> SettingsStore::isTorChoiceMade() { co_return readsAsSet(co_await read(keys::kTorChoiceMade)); }
SettingsStore::Async<bool> SettingsStore::isTorEnabled() { co_return readsAsSet(co_await read(keys::kTorEnabled)); }
SettingsStore::Task SettingsStore::setTorEnabled(bool enabled) { return writeFlag(keys::kTorEnabled, enabled); }

SettingsStore::Task SettingsStore::saveNetworkChoice(bool useTor) {
  // The Tor flag is written first, then the choice marker, then offline mode is turned off. Each
  // write is atomic only for its own key, so a failure midway leaves the earlier writes in place.
  co_await writeFlag(keys::kTorEnabled, useTor);
  co_await writeFlag(keys::kTorChoiceMade, true);
  co_await writeFlag(keys::kOfflineModeEnabled, false);
}

SettingsStore::Async<bool> SettingsStore::isPasslockEnabled() {
  co_return readsAsSet(co_await read(keys::kPasslockEnabled));
}
SettingsStore::Async<std::optional<std::string>> SettingsStore::passlockSecret() { return read(keys::kPasslockSecret); }

SettingsStore::Task SettingsStore::enablePasslock(std::string secret) {
  // The secret is written before the flag, so a failure between the two never leaves a set flag
  // without its secret.
  co_await write(keys::kPasslockSecret, std::move(secret));
  co_await writeFlag(keys::kPasslockEnabled, true);
}

SettingsStore::Task SettingsStore::disablePasslock() {
  co_await remove(keys::kPasslockSecret);
  co_await writeFlag(keys::kPasslockEnabled, false);
  // Disabling passlock also disables passlock plus, which removes that secret and clears its flag.
  co_await disablePasslockPlus();
}

SettingsStore::Async<bool> SettingsStore::isPasslockPlusEnabled() {
  co_return readsAsSet(co_await read(keys::kPasslockPlusEnabled));
}
SettingsStore::Async<std::optional<std::string>> SettingsStore::passlockPlusSecret() {
  return read(keys::kPasslockPlusSecret);
}

SettingsStore::Task SettingsStore::enablePasslockPlus(std::string secret) {
  co_await write(keys::kPasslockPlusSecret, std::move(secret));
  co_await writeFlag(keys::kPasslockPlusEnabled, true);
}

SettingsStore::Task SettingsStore::disablePasslockPlus() {
  co_await remove(keys::kPasslockPlusSecret);
  co_await writeFlag(keys::kPasslockPlusEnabled, false);
}

SettingsStore::Task SettingsStore::replacePasslockSecret(std::string secret) {
  return write(keys::kPasslockSecret, std::move(secret));
}

SettingsStore::Task SettingsStore::replacePasslockPlusSecret(std::string secret) {
  return write(keys::kPasslockPlusSecret, std::move(secret));
}

SettingsStore::Async<bool> SettingsStore::isSecureKeyboardEnabled() {
  co_return readsAsSet(co_await read(keys::kSecureKeyboardEnabled));
}
SettingsStore::Async<bool> SettingsStore::isHapticEnabled() {
  co_return readsAsSetUnlessFalse(co_await read(keys::kHapticEnabled));
}
SettingsStore::Async<std::string> SettingsStore::appearanceId() {
  auto stored = co_await read(keys::kAppearanceId);
  // An absent key reads as the default appearance; a stored empty text is returned as it is.
  co_return stored ? *stored : std::string(keys::kDefaultAppearance);
}

// The value is read and discarded; a store error still reaches the caller.
SettingsStore::Task SettingsStore::touchWarmupCheck() { (void)co_await read(keys::kWarmupCheck); }

SettingsStore::Task SettingsStore::removeAll() { return store_->removeAll(); }

}  // namespace qm
