// The container of the long-lived services of one installation, created once per process.
// Construction sets up the services that exist from the start and begins initialize() without
// waiting; its outcome is read from initialized()/initError(), and every change is announced
// through Observable. Lives on the core loop; create, use and destroy it there.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/AppEnvironment.h"
#include "crypto/CryptoService.h"
#include "protection/PowerWipe.h"
#include "relay/RateLimitService.h"
#include "relay/SyncService.h"
#include "sync/SyncEngine.h"
#include "settings/SettingsStore.h"
#include "util/Observable.h"
#include "util/WorkerPool.h"
#include "vault/DatabaseService.h"

namespace qm {

inline constexpr std::string_view kInitFailedMessage = "Failed to initialize app services. Please restart the app.";
// Passed wherever a device identity is needed before one is known.
inline constexpr std::string_view kUnknownDeviceId = "unknown";

class AppServices : public Observable, public std::enable_shared_from_this<AppServices> {
 public:
  static std::shared_ptr<AppServices> create(AppEnvironment environment);
  ~AppServices() override;

  const AppEnvironment& environment() const { return environment_; }
  // The vault, opened lazily on first use.
  DatabaseService& database() { return *database_; }
  // Two handles on the one secure store: the PIN lock keys, and the network and appearance keys.
  SettingsStore& securitySettings() { return securitySettings_; }
  SettingsStore& preferences() { return preferences_; }
  // The background workers of CPU-heavy work, and the container's crypto service on them.
  WorkerPool& workers() { return workers_; }
  CryptoService& crypto() { return crypto_; }
  // The relay transport: calls, pulls, sends and the active room's channel.
  SyncService& sync() { return *sync_; }
  // Relay cooldowns; null until initialisation has created it.
  RateLimitService* rateLimit() { return rateLimit_.get(); }
  // The sync engine; null until initialisation has created it (and after a failure before).
  SyncEngine* engine() { return engine_.get(); }
  // The process-wide relay clock.
  NetworkTimeService& clock() { return *environment_.networkTime; }
  // Erases this installation and ends the process (the decoy PIN and the settings wipes).
  const std::shared_ptr<PowerWipe>& powerWipe() const { return powerWipe_; }

  const std::optional<std::string>& deviceId() const { return deviceId_; }
  std::string deviceIdOrUnknown() const { return deviceId_.value_or(std::string(kUnknownDeviceId)); }
  bool initialized() const { return initialized_; }
  const std::optional<std::string>& initError() const { return initError_; }
  // Why initialisation failed (the error behind initError()), for diagnostics; never shown in
  // place of the fixed message.
  const std::optional<std::string>& initFailureCause() const { return initFailureCause_; }

  // The step after the network question has been answered (also the last step of
  // initialisation): once a choice is stored, Tor is brought up unless it is off or ready, then
  // the relay clock is read; all in the background.
  void startTorAndClock();

  // The orderly end of the process, before the container is destroyed: initialisation still
  // under way ends first (bounded, and starts nothing more), then the engine's running work winds
  // down (bounded) and every delivery state it has learnt reaches the vault; a destroyed
  // container would drop the acknowledgements still waiting for their batch.
  boost::asio::awaitable<void> finish();

 private:
  explicit AppServices(AppEnvironment environment);
  void start();
  boost::asio::awaitable<void> initialize();
  boost::asio::awaitable<void> runInitializationSteps();
  boost::asio::awaitable<void> loadDeviceIdentity();
  void createEngine();
  boost::asio::awaitable<void> awaitInitializationEnd();

  AppEnvironment environment_;
  SettingsStore securitySettings_;
  SettingsStore preferences_;
  std::unique_ptr<DatabaseService> database_;
  WorkerPool workers_;
  CryptoService crypto_;
  std::unique_ptr<SyncService> sync_;
  std::unique_ptr<RateLimitService> rateLimit_;
  std::shared_ptr<SyncEngine> engine_;
  std::shared_ptr<PowerWipe> powerWipe_;
  std::optional<std::string> deviceId_;
  bool initialized_ = false;
  bool closing_ = false;  // finish() has begun
  std::optional<std::string> initError_;
  std::optional<std::string> initFailureCause_;
};

}  // namespace qm
