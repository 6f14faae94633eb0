// The state holder of local protection: the PIN lock (passlock) and the decoy PIN (Passlock+)
// with their PIN operations and the lock screen's check, and the secure-keyboard, haptic and
// appearance preferences. Screens read its fields and rebuild on its notifications. Lives on the
// core loop; create it with create() and use it there.
//
// PINs are never stored as digits: see PinSecret.h. Checking a PIN derives a slow hash on a
// worker, so every PIN operation is asynchronous.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "network/NetworkProvider.h"
#include "protection/PinSecret.h"
#include "protection/PowerWipe.h"
#include "relay/SyncConnectionState.h"
#include "settings/SettingsStore.h"
#include "util/Feed.h"
#include "util/Observable.h"
#include "util/WorkerPool.h"

namespace qm {

enum class PinKind { passlock, passlockPlus };

class SettingsProvider : public Observable, public std::enable_shared_from_this<SettingsProvider> {
 public:
  struct Setup {
    boost::asio::any_io_executor executor;
    // "qm_passlock_enabled" as read at start-up: the application starts locked when set.
    bool passlockEnabled = false;
    // The cost of new PIN hashes (existing hashes carry their own).
    unsigned pinHashIterations = kPinHashIterations;
  };

  // What the bind step receives, taken from the service container and the other state holders.
  // Everything may be absent while it does not exist yet; the holder keeps what it has.
  struct Bindings {
    // The container's parts. The holder is bound to a container once these are set.
    SettingsStore* securitySettings = nullptr;  // the PIN lock keys
    SettingsStore* preferences = nullptr;       // secure keyboard, haptic, appearance
    WorkerPool* workers = nullptr;              // PIN hashing
    std::shared_ptr<PowerWipe> wipe;            // started by the decoy PIN
    bool containerInitialized = false;
    Feed<SyncConnectionState>* connectionStates = nullptr;  // the relay connection
    // Subscribes to the sync engine's local-update events; empty while the container has no
    // engine.
    std::function<Subscription(std::function<void()>)> subscribeLocalUpdates;
    NetworkProvider* network = nullptr;
    // The timeline and room-list holders, which the settings screen reads beside this one; set
    // once those holders exist.
    Observable* timeline = nullptr;
    Observable* rooms = nullptr;
  };

  static std::shared_ptr<SettingsProvider> create(Setup setup);

  // Runs once after creation and again on every change of a dependency. Once the container is
  // initialised (the first time only): subscribes to the engine's local updates and to the
  // relay connection states (each makes the holder notify), then reloads the lock flags and the
  // preferences. Re-subscribes to a new NetworkProvider; notifies when a reference changed.
  void bindServices(Bindings bindings);

  bool locked() const { return locked_; }
  bool passlockEnabled() const { return passlockEnabled_; }
  bool passlockPlusEnabled() const { return passlockPlusEnabled_; }
  bool duressTriggered() const { return duressTriggered_; }
  bool secureKeyboardEnabled() const { return secureKeyboardEnabled_; }
  bool hapticEnabled() const { return hapticEnabled_; }
  // True once the reload after the container became ready has finished (or failed: then
  // loadError() says why and the fields keep their earlier values).
  bool loaded() const { return loaded_; }
  const std::optional<std::string>& loadError() const { return loadError_; }
  NetworkProvider* network() const { return bindings_.network; }

  // Compare `pin` with the stored PIN of that kind. A missing or unreadable stored value matches
  // nothing; a store error propagates. A stored value of the old plain form that matches is
  // replaced by a hash.
  boost::asio::awaitable<bool> matchesPasslock(std::string pin);
  boost::asio::awaitable<bool> matchesPasslockPlus(std::string pin);
  boost::asio::awaitable<bool> matches(PinKind kind, std::string pin);

  // The lock screen's check: the PIN unlocks; else, with Passlock+ on, the decoy PIN sets
  // duressTriggered, starts the duress wipe without waiting and also answers true (locked stays
  // set); else false. A store error propagates and changes nothing.
  boost::asio::awaitable<bool> verifyPin(std::string pin);

  // Store the PIN (hashed) and then the flag; notify. enablePasslock leaves `locked` alone: the
  // lock takes effect at the next start. Throws std::invalid_argument unless six digits.
  boost::asio::awaitable<void> enablePasslock(std::string pin);
  boost::asio::awaitable<void> enablePasslockPlus(std::string pin);
  boost::asio::awaitable<void> enable(PinKind kind, std::string pin);
  // Remove the PIN and then clear the flag; disabling the passlock disables Passlock+ too and
  // unlocks. Notify.
  boost::asio::awaitable<void> disablePasslock();
  boost::asio::awaitable<void> disablePasslockPlus();
  boost::asio::awaitable<void> disable(PinKind kind);

  // The two haptic signals (silent unless the process-wide haptic flag is set).
  void hapticTick();
  void hapticError();

 private:
  explicit SettingsProvider(Setup setup);
  SettingsStore& security() const;
  boost::asio::awaitable<std::optional<std::string>> storedSecret(PinKind kind);
  boost::asio::awaitable<void> reload();
  boost::asio::awaitable<void> rehashIfUnchanged(PinKind kind, std::string pin, std::string oldStored);
  boost::asio::awaitable<bool> plusEnabledNow();

  Setup setup_;
  Bindings bindings_;
  bool subscribed_ = false;
  Subscription localUpdates_;
  Subscription connectionStates_;
  ListenerRegistration networkListener_;

  bool locked_;
  bool passlockEnabled_;
  bool passlockPlusEnabled_ = false;
  bool duressTriggered_ = false;
  bool secureKeyboardEnabled_ = false;
  bool hapticEnabled_ = true;
  bool loaded_ = false;
  std::optional<std::string> loadError_;
};

}  // namespace qm
