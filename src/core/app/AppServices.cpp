#include "app/AppServices.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/Log.h"
#include "util/Spawn.h"
#include "util/Uuid.h"

namespace qm {
namespace {
const Logger kLog{"Main: "};
}

std::shared_ptr<AppServices> AppServices::create(AppEnvironment environment) {
  std::shared_ptr<AppServices> services(new AppServices(std::move(environment)));
  services->start();
  return services;
}

AppServices::AppServices(AppEnvironment environment)
    : environment_(std::move(environment)),
      securitySettings_(environment_.secureStore, environment_.timings),
      preferences_(environment_.secureStore, environment_.timings),
      database_(std::make_unique<DatabaseService>(environment_.paths.vaultFile(), environment_.secureStore,
                                                  environment_.timings, *environment_.clock)),
      crypto_(workers_, securitySettings_) {}

void AppServices::start() {
  // The coroutine keeps the container alive until initialisation has finished.
  spawnDetached(environment_.coreLoop, [](std::shared_ptr<AppServices> self) -> boost::asio::awaitable<void> {
    co_await self->initialize();
  }(shared_from_this()), "Main: service initialisation");
}

boost::asio::awaitable<void> AppServices::initialize() {
  try {
    co_await runInitializationSteps();
  } catch (const std::exception& e) {
    kLog(std::string("service initialisation failed: ") + e.what());
    initError_ = std::string(kInitFailedMessage);
  }
  initialized_ = true;
  notify();
}

boost::asio::awaitable<void> AppServices::runInitializationSteps() {
  // Let the first frames render before the services compete for the loop.
  boost::asio::steady_timer pause(environment_.coreLoop, environment_.timings.initializeDelay);
  co_await pause.async_wait(boost::asio::use_awaitable);

  co_await loadDeviceIdentity();
  // Moves the first key derivation and the first secret read out of the first user action;
  // failures are ignored inside.
  co_await crypto_.warmUp();

  // Opening the vault derives its page key, the slowest step of the first access; doing it here
  // keeps it out of the first user action. Failures are left to the first real use to report.
  co_await database_->warmUp();
}

boost::asio::awaitable<void> AppServices::loadDeviceIdentity() {
  auto stored = co_await securitySettings_.deviceId();
  if (stored) {
    deviceId_ = std::move(*stored);
    co_return;
  }
  deviceId_ = newUuidV4();
  co_await securitySettings_.setDeviceId(*deviceId_);
}

}  // namespace qm
