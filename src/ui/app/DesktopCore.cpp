#include "app/DesktopCore.h"

#include "app/AppStartup.h"
#include "app/ProcessEnvironment.h"
#include "bridge/adapters/AppServicesAdapter.h"
#include "bridge/adapters/ConnectionAdapter.h"
#include "bridge/adapters/CooldownAdapter.h"
#include "bridge/adapters/NetworkAdapter.h"
#include "network/NetworkProvider.h"

namespace qm::ui {

// Everything here lives on the core loop. Members are destroyed in reverse order: the adapters
// stop listening before the holders they listen to go away.
struct DesktopCore::CoreSide {
  StartedApp started;
  std::shared_ptr<NetworkProvider> network;
  std::unique_ptr<AppServicesAdapter> appAdapter;
  std::unique_ptr<NetworkAdapter> networkAdapter;
  std::shared_ptr<CooldownAdapter> cooldownAdapter;
  std::unique_ptr<ConnectionAdapter> connectionAdapter;
};

boost::asio::awaitable<std::unique_ptr<DesktopCore::CoreSide>> DesktopCore::startCoreSide(
    boost::asio::any_io_executor loop, Bridge& bridge) {
  auto core = std::make_unique<DesktopCore::CoreSide>();
  core->started = co_await startApplication(processEnvironment(loop));
  AppServices& services = *core->started.services;
  // The state holders in their dependency order: the container, the network holder, the
  // cooldown tracker (once the container has made it).
  core->appAdapter = std::make_unique<AppServicesAdapter>(services, *bridge.app());
  core->network =
      NetworkProvider::create({loop, services.environment().secureStore, core->started.gate, core->started.torService,
                               services.environment().connectivity, services.environment().timings});
  core->networkAdapter = std::make_unique<NetworkAdapter>(*core->network, *bridge.network());
  core->cooldownAdapter = CooldownAdapter::create(services, *bridge.cooldown(), loop);
  core->connectionAdapter = std::make_unique<ConnectionAdapter>(services.sync(), *bridge.connection());
  co_return core;
}

DesktopCore::DesktopCore(Bridge& bridge) : bridge_(bridge) { loop_.start(); }

DesktopCore::~DesktopCore() {
  bridge_.cooldown()->setFollow(nullptr);
  loop_.call([this] { core_.reset(); });
  loop_.stop();
}

void DesktopCore::start() {
  core_ = loop_.runSync(startCoreSide(loop_.executor(), bridge_));
  startsLocked_ = core_->started.passlockEnabled;
  bridge_.cooldown()->setFollow(core_->cooldownAdapter->followFunction());
}

}  // namespace qm::ui
