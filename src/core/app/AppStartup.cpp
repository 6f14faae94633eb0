#include "app/AppStartup.h"

#include "util/Log.h"
#include "util/Spawn.h"
#include "vault/VaultDriver.h"

namespace qm {

boost::asio::awaitable<StartedApp> startApplication(AppEnvironment environment) {
  log::debug("PlatformInit: Initializing FFI database factory...");
  initializeVaultDriver();
  SettingsStore settings(environment.secureStore, environment.timings);
  StartedApp started;
  started.network = co_await chooseStartupNetwork(settings);
  // The gate (a direct one first), then the relay client once per process with its anonymous
  // sign-in; a failed sign-in is only logged (requests then carry the publishable key until a
  // later sign-in succeeds).
  provideProcessObjects(environment);
  started.tor = environment.tor;
  started.gate = environment.gate;
  started.torService = environment.torService;
  if (started.network.startTor) {
    // Not awaited: the gate stays fail-closed until the service reports `bootstrapped`.
    spawnDetached(environment.coreLoop, [](std::shared_ptr<TorService> tor) -> boost::asio::awaitable<void> {
      (void)co_await tor->start();
    }(environment.torService), "Main: Tor start");
  }
  std::string signInFailure;
  try {
    co_await environment.relay->ensureSignIn();
  } catch (const std::exception& e) {
    signInFailure = e.what();
  }
  if (!signInFailure.empty()) log::debug("SyncService: Anonymous sign-in failed: " + signInFailure);
  started.passlockEnabled = co_await settings.isPasslockEnabled();
  started.services = AppServices::create(std::move(environment));
  co_return started;
}

std::string reportStartupCrash(const std::exception& error) {
  log::debug(std::string("Main: CRASH DURING STARTUP: ") + error.what());
  return std::string("Fatal Error: ") + error.what();
}

}  // namespace qm
