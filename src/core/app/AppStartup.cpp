#include "app/AppStartup.h"

#include "util/Log.h"
#include "vault/VaultDriver.h"

namespace qm {

boost::asio::awaitable<StartedApp> startApplication(AppEnvironment environment) {
  log::debug("PlatformInit: Initializing FFI database factory...");
  initializeVaultDriver();
  SettingsStore settings(environment.secureStore, environment.timings);
  StartedApp started;
  started.network = co_await chooseStartupNetwork(settings);
  started.tor = std::make_shared<TorStatus>();
  started.gate = NetworkGate::create({environment.secureStore, started.tor, std::make_shared<TlsTrust>(),
                                      environment.timings, addressEchoUrlsFromEnvironment()});
  started.gate->install(0);
  environment.gate = started.gate;
  started.passlockEnabled = co_await settings.isPasslockEnabled();
  started.services = AppServices::create(std::move(environment));
  co_return started;
}

std::string reportStartupCrash(const std::exception& error) {
  log::debug(std::string("Main: CRASH DURING STARTUP: ") + error.what());
  return std::string("Fatal Error: ") + error.what();
}

}  // namespace qm
