/*
 * Starts and stops the desktop core and connects it to the bridge. start() blocks the UI thread
 * while startCoreSide runs on the loop: the application starts, the state holders are made, and
 * one adapter per bridge view model is built from them. start() then gives the adapters' actions
 * to the bridge. The destructor reverses this: it detaches the bridge's actions, finishes the
 * installation on the loop, then resets the core side and halts the loop in that same turn.
 */
#include "app/DesktopCore.h"

#include "app/AppStartup.h"
#include "app/ProcessEnvironment.h"
#include "app/StateHolders.h"
#include "bridge/adapters/AppServicesAdapter.h"
#include "bridge/adapters/ConnectionAdapter.h"
#include "bridge/adapters/CooldownAdapter.h"
#include "bridge/adapters/EngineEventsAdapter.h"
#include "bridge/adapters/NetworkAdapter.h"
#include "bridge/adapters/NetworkControls.h"
#include "bridge/adapters/PairingAdapter.h"
#include "bridge/adapters/RoomsAdapter.h"
#include "bridge/adapters/SettingsAdapter.h"
#include "bridge/adapters/TimelineAdapter.h"
#include "util/HaltLoop.h"
#include "util/Log.h"

namespace qm::ui {
namespace {

using namespace std::chrono_literals;

// After the first-start answer: the relay session; a failed sign-in is only logged.
boost::asio::awaitable<void> ensureRelaySession(std::shared_ptr<RelayClient> relay) {
  // The message is kept and logged after the try block, so a failed sign-in never leaves this
  // coroutine as an exception.
  std::string failure;
  try {
    co_await relay->ensureSignIn();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) log::debug("SyncService: Anonymous sign-in failed: " + failure);
}

// Holds the services only weakly, so a pending network choice does not keep them alive; once they
// are gone this does nothing.
boost::asio::awaitable<void> startTorAndClock(std::weak_ptr<AppServices> weak) {
  if (auto services = weak.lock()) services->startTorAndClock();
  co_return;
}

}  // namespace

// Everything here lives on the core loop. Members are destroyed in reverse order: the adapters
// stop listening before the holders they listen to go away.
struct DesktopCore::CoreSide {
  StartedApp started;
  std::unique_ptr<StateHolders> holders;
  std::unique_ptr<AppServicesAdapter> appAdapter;
  std::shared_ptr<NetworkAdapter> networkAdapter;
  std::shared_ptr<NetworkControls> networkControls;
  std::shared_ptr<SettingsAdapter> settingsAdapter;
  std::shared_ptr<CooldownAdapter> cooldownAdapter;
  std::unique_ptr<ConnectionAdapter> connectionAdapter;
  std::shared_ptr<RoomsAdapter> roomsAdapter;
  std::shared_ptr<TimelineAdapter> timelineAdapter;
  std::shared_ptr<PairingAdapter> pairingAdapter;
  std::unique_ptr<EngineEventsAdapter> engineEventsAdapter;
};

// Runs on the loop. Each adapter is made after the holders it reads, and members are assigned in
// CoreSide's declaration order, so destruction tears the adapters down first.
boost::asio::awaitable<std::unique_ptr<DesktopCore::CoreSide>> DesktopCore::startCoreSide(
    boost::asio::any_io_executor loop, Bridge& bridge, Options options) {
  auto core = std::make_unique<DesktopCore::CoreSide>();
  // An empty environment factory falls back to the process's own environment.
  AppEnvironment environment = options.environment ? options.environment(loop) : processEnvironment(loop);
  core->started = co_await startApplication(std::move(environment));
  // This reference stays valid because core->started keeps the shared services alive as long as
  // the core side exists.
  AppServices& services = *core->started.services;
  // The state holders in their dependency order: the container, the network holder, the
  // settings holder, the cooldown tracker (once the container has made it).
  core->holders = std::make_unique<StateHolders>(
      StateHolders::Setup{.services = core->started.services,
                          .passlockEnabled = core->started.passlockEnabled,
                          .pinHashIterations = options.pinHashIterations});
  core->appAdapter = std::make_unique<AppServicesAdapter>(services, *bridge.app());
  // The network holder may be absent; then no network adapter or controls exist, and start()
  // leaves the bridge's network actions unset.
  if (NetworkProvider* network = core->holders->network()) {
    core->networkAdapter = NetworkAdapter::create(*network, *bridge.network(), loop);
    core->networkControls = NetworkControls::create(network->shared_from_this(), core->started.torService,
                                                    *bridge.network(), loop);
  }
  core->settingsAdapter =
      SettingsAdapter::create(core->holders->settingsHandle(), services.powerWipe(), *bridge.settings(), loop);
  core->cooldownAdapter = CooldownAdapter::create(services, *bridge.cooldown(), loop);
  core->connectionAdapter = std::make_unique<ConnectionAdapter>(services.sync(), *bridge.connection());
  // The timeline and pairing adapters share the rooms holder's handle with the rooms adapter.
  StateHolders& holders = *core->holders;
  core->roomsAdapter = RoomsAdapter::create(holders, *bridge.rooms(), loop);
  core->timelineAdapter =
      TimelineAdapter::create(holders.timelineHandle(), holders.roomsHandle(), *bridge.timeline(), loop);
  core->pairingAdapter = PairingAdapter::create(holders.pairingHandle(), holders.roomsHandle(), *bridge.pairing(), loop);
  core->engineEventsAdapter = std::make_unique<EngineEventsAdapter>(services, *bridge.engineEvents());
  co_return core;
}

// The loop thread runs from construction, so both start() and the destructor can run work on it.
DesktopCore::DesktopCore(Bridge& bridge, Options options) : bridge_(bridge), options_(std::move(options)) {
  loop_->start();
}

DesktopCore::~DesktopCore() {
  // Detached first, so that no UI action reaches an adapter while the core side is destroyed.
  bridge_.rooms()->setActions(nullptr);
  bridge_.timeline()->setActions(nullptr);
  bridge_.pairing()->setActions(nullptr);
  bridge_.cooldown()->setFollow(nullptr);
  bridge_.settings()->setActions(nullptr);
  bridge_.network()->setActions(nullptr);
  // core_ is null when start() was never called or threw; then there is no installation to finish.
  if (core_ && core_->started.services) loop_->runSync(core_->started.services->finish());
  // The core side is reset on the loop, and the loop halts in that same turn.
  haltAfterDestroying(std::move(loop_), [this] { core_.reset(); });
}

// Blocks until startCoreSide finishes; its exceptions reach the caller, and core_ then stays null.
void DesktopCore::start() {
  core_ = loop_->runSync(startCoreSide(loop_->executor(), bridge_, options_));
  // Copied to a UI-thread member so that startsLocked() never touches the core side.
  startsLocked_ = core_->started.passlockEnabled;
  // setFollow calls the function at once with the current room, so a room named before start() is
  // followed immediately.
  bridge_.cooldown()->setFollow(core_->cooldownAdapter->followFunction());
  bridge_.settings()->setActions(core_->settingsAdapter.get());
  // Network actions are attached only when network controls exist.
  if (core_->networkControls) bridge_.network()->setActions(core_->networkControls.get());
  bridge_.rooms()->setActions(core_->roomsAdapter.get());
  bridge_.timeline()->setActions(core_->timelineAdapter.get());
  bridge_.pairing()->setActions(core_->pairingAdapter.get());
}

// Before start(), or after start() has failed, there are no holders, and nothing runs.
void DesktopCore::runWithHolders(const std::function<boost::asio::awaitable<void>(StateHolders&)>& op) {
  if (!core_ || !core_->holders) return;
  // The awaitable starts only once spawned on the loop, so building it here touches nothing.
  loop_->runSync(op(*core_->holders));
}

void DesktopCore::startNetworkChoice() {
  // Runs on the loop, where core_ and the network controls live; a missing core side or missing
  // controls make it a no-op.
  loop_->call([this] {
    if (!core_ || !core_->networkControls) return;
    std::shared_ptr<AppServices> services = core_->started.services;
    std::shared_ptr<RelayClient> relay = services->environment().relay;
    NetworkChoiceSteps steps;
    // The sign-in step owns the relay client, so the relay stays alive until sign-in ends. The
    // step that runs after the choice holds the services only weakly.
    steps.ensureRelaySession = [relay] { return ensureRelaySession(relay); };
    std::weak_ptr<AppServices> weak = services;
    steps.afterChoice = [weak] { return startTorAndClock(weak); };
    // The delay before the network question comes from the environment's timings.
    core_->networkControls->startNetworkChoice(std::move(steps), services->environment().timings.networkChoiceDelay);
  });
}

}  // namespace qm::ui
