/*
 * Implements the protection state holder. bindServices wires it to the container's stores, worker
 * pool, wipe and feeds, and the first time the container is ready it subscribes to updates and
 * spawns reload, which copies the stored flags into fields. The PIN operations go through
 * security(), which throws until a store and a worker pool are bound, and they run the slow
 * hashing on the pool. verifyPin tries the passlock first and then the decoy PIN, which starts the
 * duress wipe in the background. Changes to the fields end with notify(), so screens rebuild.
 */
#include "protection/SettingsProvider.h"

#include <algorithm>
#include <stdexcept>

#include "protection/Haptics.h"
#include "util/Log.h"
#include "util/Spawn.h"

namespace qm {
namespace {

namespace asio = boost::asio;

const Logger kSettingsProviderLog{"SettingsProvider: "};

void requireSixDigits(const std::string& pin) {
  if (!isSixDigitPin(pin)) throw std::invalid_argument("A PIN is exactly six digits.");
}

// Anything but a plain number of minutes in range reads as off.
int parseAutoLockMinutes(const std::optional<std::string>& stored) {
  // Strings longer than four characters are rejected before the loop, so the int cannot overflow.
  // For example "0030" gives 30, as long as 30 is within kMaxAutoLockMinutes, and "12a" gives 0.
  if (!stored || stored->empty() || stored->size() > 4) return 0;
  int minutes = 0;
  for (const char c : *stored) {
    if (c < '0' || c > '9') return 0;
    minutes = minutes * 10 + (c - '0');
  }
  // Values above the maximum read as off here, while setAutoLockMinutes clamps them instead.
  return minutes <= kMaxAutoLockMinutes ? minutes : 0;
}

}  // namespace

// The constructor is private so that every holder is owned by a shared_ptr. bindServices and the
// coroutines call shared_from_this, which needs that ownership.
std::shared_ptr<SettingsProvider> SettingsProvider::create(Setup setup) {
  return std::shared_ptr<SettingsProvider>(new SettingsProvider(std::move(setup)));
}

SettingsProvider::SettingsProvider(Setup setup)
    : setup_(std::move(setup)), locked_(setup_.passlockEnabled), passlockEnabled_(setup_.passlockEnabled) {}

void SettingsProvider::bindServices(Bindings next) {
  bool changed = false;
  // Only a different settings store rebinds the preferences, workers and wipe, all together. The
  // preferences fall back to the security store when none are given.
  if (next.securitySettings && next.securitySettings != bindings_.securitySettings) {
    bindings_.securitySettings = next.securitySettings;
    bindings_.preferences = next.preferences ? next.preferences : next.securitySettings;
    bindings_.workers = next.workers;
    bindings_.wipe = std::move(next.wipe);
    changed = true;
  }
  // The feeds are replaced only when they are given, so a later bind without them keeps the
  // earlier ones.
  if (next.securitySettings) {
    bindings_.containerInitialized = next.containerInitialized;
    if (next.connectionStates) bindings_.connectionStates = next.connectionStates;
    if (next.subscribeLocalUpdates) bindings_.subscribeLocalUpdates = std::move(next.subscribeLocalUpdates);
  }
  if (next.network && next.network != bindings_.network) {
    bindings_.network = next.network;
    // A new NetworkProvider gets a fresh registration, which replaces the stored one and makes
    // each network change notify.
    networkListener_ = ListenerRegistration(*next.network, [this] { notify(); });
    changed = true;
  }
  if (next.timeline && next.timeline != bindings_.timeline) {
    bindings_.timeline = next.timeline;
    changed = true;
  }
  if (next.rooms && next.rooms != bindings_.rooms) {
    bindings_.rooms = next.rooms;
    changed = true;
  }

  // subscribed_ makes the subscriptions and the reload happen once. A feed bound after this point
  // is stored but never subscribed.
  if (bindings_.containerInitialized && bindings_.securitySettings && !subscribed_) {
    subscribed_ = true;
    if (bindings_.subscribeLocalUpdates) localUpdates_ = bindings_.subscribeLocalUpdates([this] { notify(); });
    if (bindings_.connectionStates) {
      connectionStates_ = bindings_.connectionStates->subscribe([this](const SyncConnectionState&) { notify(); });
    }
    // The coroutine lambda captures nothing and takes the shared_ptr as a parameter. This keeps
    // the holder alive across the reload's awaits after bindServices has returned.
    spawnDetached(setup_.executor, [](std::shared_ptr<SettingsProvider> self) -> asio::awaitable<void> {
      co_await self->reload();
    }(shared_from_this()), "SettingsProvider: reload");
  }
  if (changed) notify();
}

SettingsStore& SettingsProvider::security() const {
  // The worker pool is required as well, because every PIN operation hashes on it.
  if (!bindings_.securitySettings || !bindings_.workers) {
    throw std::runtime_error("The settings store is not available yet.");
  }
  return *bindings_.securitySettings;
}

asio::awaitable<std::optional<std::string>> SettingsProvider::storedSecret(PinKind kind) {
  SettingsStore& store = security();
  return kind == PinKind::passlock ? store.passlockSecret() : store.passlockPlusSecret();
}

// All values are read into locals first and assigned only after every read succeeded. A failing
// read therefore leaves all fields at their earlier values.
asio::awaitable<void> SettingsProvider::reload() {
  std::string failure;
  try {
    SettingsStore& lock = security();
    SettingsStore& preferences = *bindings_.preferences;
    const bool passlock = co_await lock.isPasslockEnabled();
    const bool plus = co_await lock.isPasslockPlusEnabled();
    const bool keyboard = co_await preferences.isSecureKeyboardEnabled();
    const bool haptic = co_await preferences.isHapticEnabled();
    // Read like the others so that a stored value is honoured once screens use it; not kept.
    (void)co_await preferences.appearanceId();
    auto readAutoLock = preferences.secureStore().read(std::string(kAutoLockMinutesKey));
    const std::optional<std::string> autoLock = co_await std::move(readAutoLock);
    passlockEnabled_ = passlock;
    passlockPlusEnabled_ = plus;
    secureKeyboardEnabled_ = keyboard;
    hapticEnabled_ = haptic;
    autoLockMinutes_ = parseAutoLockMinutes(autoLock);
    // This sets the process-wide flag that hapticTick and hapticError check.
    setHapticsEnabled(haptic);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A failure is logged and kept in loadError_. loaded_ is still set, so screens stop waiting
  // either way.
  if (!failure.empty()) {
    kSettingsProviderLog("Reloading the settings failed: " + failure);
    loadError_ = failure;
  }
  loaded_ = true;
  notify();
}

asio::awaitable<bool> SettingsProvider::matchesPasslock(std::string pin) {
  co_return co_await matches(PinKind::passlock, std::move(pin));
}

asio::awaitable<bool> SettingsProvider::matchesPasslockPlus(std::string pin) {
  co_return co_await matches(PinKind::passlockPlus, std::move(pin));
}

// With no stored secret, the answer is false without any hashing. A legacy match is upgraded
// before the answer is returned.
asio::awaitable<bool> SettingsProvider::matches(PinKind kind, std::string pin) {
  auto self = shared_from_this();
  auto read = storedSecret(kind);
  const std::optional<std::string> stored = co_await std::move(read);
  if (!stored) co_return false;
  // The lambda captures pin and stored by value, so the worker does not depend on the coroutine
  // frame.
  auto check = bindings_.workers->run([pin, stored = *stored] { return matchPin(pin, stored); });
  const PinMatch match = co_await std::move(check);
  // rehashIfUnchanged catches its own errors, so a failed upgrade never turns a correct PIN into a
  // failure.
  if (match == PinMatch::legacy) co_await rehashIfUnchanged(kind, pin, *stored);
  co_return match != PinMatch::none;
}

asio::awaitable<void> SettingsProvider::rehashIfUnchanged(PinKind kind, std::string pin, std::string oldStored) {
  std::string failure;
  try {
    // The new hash uses the current iteration setting, not the cost carried by the old stored
    // form.
    auto hash = bindings_.workers->run([pin, iterations = setup_.pinHashIterations] { return hashPin(pin, iterations); });
    std::string secret = co_await std::move(hash);
    SettingsStore& store = security();
    // The PIN may have been changed or removed while the hash was computed; never bring it back.
    auto read = storedSecret(kind);
    const std::optional<std::string> current = co_await std::move(read);
    // This is a compare-then-replace. A PIN that was changed or removed during hashing reads
    // differently here, so it is left as it is.
    if (current == oldStored) {
      if (kind == PinKind::passlock) {
        co_await store.replacePasslockSecret(std::move(secret));
      } else {
        co_await store.replacePasslockPlusSecret(std::move(secret));
      }
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The old form still matches next time, and the upgrade is tried again then.
  if (!failure.empty()) kSettingsProviderLog("Upgrading a stored PIN failed: " + failure);
}

asio::awaitable<bool> SettingsProvider::plusEnabledNow() {
  // The cached field is trusted only after a successful reload.
  if (loaded_ && !loadError_) co_return passlockPlusEnabled_;
  // Before the first reload the field still holds its initial false; a decoy PIN entered that
  // early must not pass for a wrong PIN, so ask the store itself.
  co_return co_await security().isPasslockPlusEnabled();
}

asio::awaitable<bool> SettingsProvider::verifyPin(std::string pin) {
  auto self = shared_from_this();
  const bool unlocks = co_await matchesPasslock(pin);
  if (unlocks) {
    // Only the real passlock clears locked_.
    locked_ = false;
    notify();
    co_return true;
  }
  const bool plusOn = co_await plusEnabledNow();
  // With Passlock+ off, the decoy PIN is never checked, and every non-matching PIN is simply
  // wrong.
  if (!plusOn) co_return false;
  const bool decoy = co_await matchesPasslockPlus(std::move(pin));
  if (!decoy) co_return false;
  // locked_ stays set, but the caller gets true, as for a correct PIN. The wipe is detached so
  // that this answer does not wait for it. The shared_ptr parameter keeps the wipe alive.
  duressTriggered_ = true;
  notify();
  if (bindings_.wipe) {
    spawnDetached(setup_.executor, [](std::shared_ptr<PowerWipe> wipe) -> asio::awaitable<void> {
      co_await wipe->runDuressWipe();
    }(bindings_.wipe), "SettingsProvider: duress wipe");
  } else {
    // duressTriggered_ is still set and true is still returned, so the lock screen behaves the
    // same without a wipe.
    kSettingsProviderLog("No power wipe is bound; the decoy PIN could not start it.");
  }
  co_return true;
}

asio::awaitable<void> SettingsProvider::enablePasslock(std::string pin) {
  co_await enable(PinKind::passlock, std::move(pin));
}

asio::awaitable<void> SettingsProvider::enablePasslockPlus(std::string pin) {
  co_await enable(PinKind::passlockPlus, std::move(pin));
}

asio::awaitable<void> SettingsProvider::enable(PinKind kind, std::string pin) {
  auto self = shared_from_this();
  // The PIN is validated before the store is touched or any hashing starts.
  requireSixDigits(pin);
  SettingsStore& store = security();
  auto hash = bindings_.workers->run([pin = std::move(pin), iterations = setup_.pinHashIterations] {
    return hashPin(pin, iterations);
  });
  std::string secret = co_await std::move(hash);
  if (kind == PinKind::passlock) {
    co_await store.enablePasslock(std::move(secret));
    // Each field is set only after its store write succeeded, so a thrown write leaves the field
    // as it was.
    passlockEnabled_ = true;
  } else {
    co_await store.enablePasslockPlus(std::move(secret));
    passlockPlusEnabled_ = true;
  }
  notify();
}

asio::awaitable<void> SettingsProvider::disablePasslock() {
  auto self = shared_from_this();
  co_await security().disablePasslock();
  // These fields are cleared only after the store call returns. A failing disable leaves them, and
  // the lock, unchanged.
  passlockEnabled_ = false;
  passlockPlusEnabled_ = false;
  locked_ = false;
  notify();
}

asio::awaitable<void> SettingsProvider::disablePasslockPlus() {
  auto self = shared_from_this();
  co_await security().disablePasslockPlus();
  passlockPlusEnabled_ = false;
  notify();
}

asio::awaitable<void> SettingsProvider::setAutoLockMinutes(int minutes) {
  auto self = shared_from_this();
  // For example, -5 becomes 0 (off) and a too-large value becomes kMaxAutoLockMinutes. The result
  // is stored as decimal text.
  const int value = std::clamp(minutes, 0, kMaxAutoLockMinutes);
  auto write = security().secureStore().write(std::string(kAutoLockMinutesKey), std::to_string(value));
  co_await std::move(write);
  autoLockMinutes_ = value;
  notify();
}

void SettingsProvider::lockForIdle() {
  // This does nothing when the passlock is off, after the decoy PIN was entered, or when already
  // locked, which also avoids a repeated notify.
  if (!passlockEnabled_ || duressTriggered_ || locked_) return;
  locked_ = true;
  notify();
}

asio::awaitable<void> SettingsProvider::disable(PinKind kind) {
  if (kind == PinKind::passlock) {
    co_await disablePasslock();
  } else {
    co_await disablePasslockPlus();
  }
}

// These forward to the process-wide haptic functions, which respect the flag set in reload.
void SettingsProvider::hapticTick() { qm::hapticTick(); }
void SettingsProvider::hapticError() { qm::hapticError(); }

}  // namespace qm
