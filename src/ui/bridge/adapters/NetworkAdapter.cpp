#include "bridge/adapters/NetworkAdapter.h"

#include "bridge/QtText.h"
#include "util/Spawn.h"

namespace qm::ui {

std::shared_ptr<NetworkAdapter> NetworkAdapter::create(NetworkProvider& provider, NetworkStatus& target,
                                                       boost::asio::any_io_executor loop) {
  std::shared_ptr<NetworkAdapter> adapter(new NetworkAdapter(provider, target, std::move(loop)));
  adapter->post_.post(snapshotOf(provider, 0, false));
  adapter->listener_ = ListenerRegistration(provider, [raw = adapter.get()] {
    ++raw->reports_;
    raw->refresh();
  });
  adapter->refresh();
  return adapter;
}

NetworkAdapter::NetworkAdapter(NetworkProvider& provider, NetworkStatus& target, boost::asio::any_io_executor loop)
    : provider_(provider),
      loop_(std::move(loop)),
      post_(target, [&target](const NetworkSnapshot& snapshot) { target.apply(snapshot); }) {}

void NetworkAdapter::refresh() {
  // The state as it is now goes out at once; the Tor wish follows when the store has answered.
  post_.post(snapshotOf(provider_, reports_, torWanted_));
  spawnDetached(loop_, [](std::weak_ptr<NetworkAdapter> weak) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    // Holds neither the adapter nor the holder while the store answers.
    SettingsStore store = self->provider_.settings();
    self.reset();
    const bool wanted = co_await store.isTorEnabled();
    self = weak.lock();
    if (!self) co_return;
    self->torWanted_ = wanted;
    self->post_.post(snapshotOf(self->provider_, self->reports_, wanted));
  }(weak_from_this()), "NetworkProvider: Tor wish");
}

NetworkSnapshot NetworkAdapter::snapshotOf(NetworkProvider& provider, std::uint64_t reports, bool torWanted) {
  const TorSnapshot& tor = provider.tor().status().snapshot();
  return NetworkSnapshot{
      .offlineMode = provider.offlineMode(),
      .noConnectivity = provider.noConnectivity(),
      .blocked = provider.isNetworkBlocked(),
      .torState = tor.state,
      .torProgress = tor.progress,
      .exitIp = tor.exitIp ? qtText(*tor.exitIp) : QString(),
      .torWanted = torWanted,
      .reports = reports,
  };
}

}  // namespace qm::ui
