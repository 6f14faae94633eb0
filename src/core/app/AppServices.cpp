#include "app/AppServices.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/Log.h"
#include "util/Spawn.h"
#include "util/Uuid.h"
#include "util/WaitUntil.h"
#include "util/WithTimeout.h"

namespace qm {
namespace {
const Logger kAppServicesLog{"Main: "};
}

std::shared_ptr<AppServices> AppServices::create(AppEnvironment environment) {
  provideProcessObjects(environment);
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
      crypto_(workers_, securitySettings_) {
  SyncService::Setup setup;
  setup.executor = environment_.coreLoop;
  setup.relay = environment_.relay;
  setup.secureStore = environment_.secureStore;
  setup.crypto = &crypto_;
  setup.tor = environment_.tor;
  if (auto connectivity = environment_.connectivity) {
    setup.hasConnectivity = [connectivity]() -> boost::asio::awaitable<bool> {
      try {
        const Connectivity now = co_await connectivity->check();
        co_return hasConnectivity(now);
      } catch (const ConnectivityUnknown& e) {
        // Only a reported outage skips the relay; an unknown state tries it (within its limits).
        kAppServicesLog(e.what());
        co_return true;
      }
    };
  }
  setup.timings = environment_.timings;
  setup.clock = environment_.clock;
  sync_ = std::make_unique<SyncService>(std::move(setup));

  PowerWipe::Setup wipe;
  wipe.executor = environment_.coreLoop;
  wipe.database = database_.get();
  wipe.sync = sync_.get();
  wipe.workers = &workers_;
  wipe.secureStore = environment_.secureStore;
  wipe.paths = environment_.paths;
  wipe.timings = environment_.timings;
  wipe.exitProcess = environment_.exitProcess;
  powerWipe_ = PowerWipe::create(std::move(wipe));
}

AppServices::~AppServices() {
  // The engine's running work must not outlive the services it uses.
  if (engine_) engine_->stop();
}

boost::asio::awaitable<void> AppServices::finish() {
  auto self = shared_from_this();
  closing_ = true;
  co_await awaitInitializationEnd();
  if (!engine_) co_return;
  try {
    co_await engine_->dispose();
  } catch (const std::exception& e) {
    log::debug(std::string("Main: the sync engine did not wind down cleanly: ") + e.what());
  }
}

boost::asio::awaitable<void> AppServices::awaitInitializationEnd() {
  // Initialisation under way has work on the worker and vault threads (the key derivations).
  // Once the loop has halted nobody joins them, and the process's exit would tear down what they
  // use under them. Its steps are local and short, so the end waits for them, bounded. The
  // predicate holds the container: a wait abandoned at the limit still reads it afterwards.
  auto self = shared_from_this();
  try {
    co_await withTimeout(waitUntil(*this, [self] { return self->initialized_; }),
                         environment_.timings.initWindDownLimit);
  } catch (const TimeoutError&) {
    kAppServicesLog("initialisation had not ended when the installation closed");
  }
}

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
    kAppServicesLog(std::string("service initialisation failed: ") + e.what());
    initError_ = std::string(kInitFailedMessage);
    initFailureCause_ = e.what();
  }
  initialized_ = true;
  notify();
}

boost::asio::awaitable<void> AppServices::runInitializationSteps() {
  // Let the first frames render before the services compete for the loop.
  boost::asio::steady_timer pause(environment_.coreLoop, environment_.timings.initializeDelay);
  co_await pause.async_wait(boost::asio::use_awaitable);

  co_await loadDeviceIdentity();
  co_await sync_->ensureIdentity();

  // Cooldowns follow the relay's refusals of envelope sends from here on.
  rateLimit_ = std::make_unique<RateLimitService>(environment_.coreLoop, sync_->errors(), *environment_.clock,
                                                  environment_.timings);

  // Moves the first key derivation and the first secret read out of the first user action;
  // failures are ignored inside.
  co_await crypto_.warmUp();

  // Opening the vault derives its page key, the slowest step of the first access; doing it here
  // keeps it out of the first user action. Failures are left to the first real use to report.
  co_await database_->warmUp();

  // Closing while the steps above ran: nothing may start now that nobody would stop.
  if (closing_) co_return;
  createEngine();
  startTorAndClock();
}

void AppServices::createEngine() {
  SyncEngine::Setup setup;
  setup.executor = environment_.coreLoop;
  setup.database = database_.get();
  setup.sync = sync_.get();
  setup.rateLimit = rateLimit_.get();
  setup.workers = &workers_;
  setup.secureStore = environment_.secureStore;
  setup.connectivity = environment_.connectivity;
  setup.deviceId = deviceIdOrUnknown();
  setup.timings = environment_.timings;
  setup.clock = environment_.clock;
  engine_ = SyncEngine::create(std::move(setup));
}

void AppServices::startTorAndClock() {
  // Once the network question has been answered: Tor is brought up (or its start joined) unless
  // it is off or ready, then the relay clock is read, all in the background.
  auto self = shared_from_this();
  spawnDetached(environment_.coreLoop, [](std::shared_ptr<AppServices> services) -> boost::asio::awaitable<void> {
    const bool choiceMade = co_await services->preferences().isTorChoiceMade();
    if (!choiceMade) co_return;
    if (auto tor = services->environment_.torService) {
      const TorState state = tor->snapshot().state;
      if (state != TorState::disabled && state != TorState::bootstrapped) (void)co_await tor->start();
    }
    SyncService* sync = services->sync_.get();
    NetworkTimeService::ServerTimeCall call = [sync](nlohmann::json params) { return sync->serverTime(std::move(params)); };
    co_await services->environment_.networkTime->sync(sync->quotaId(), std::move(call));
  }(self), "NetworkTimeService: start-up sync");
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
