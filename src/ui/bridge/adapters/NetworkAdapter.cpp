/*
 * Posts NetworkSnapshots of the provider and its Tor status, numbered by how many notifications
 * have arrived.
 */
#include "bridge/adapters/NetworkAdapter.h"

namespace qm::ui {

NetworkAdapter::NetworkAdapter(NetworkProvider& provider, NetworkStatus& target)
    : provider_(provider),
      post_(target, [&target](const NetworkSnapshot& snapshot) { target.apply(snapshot); }),
      listener_(provider, [this] { post_.post(snapshotOf(provider_, ++reports_)); }) {
  // The first snapshot carries reports 0 and the Nth notification posts reports N, so snapshots
  // built from identical state still differ in reports.
  post_.post(snapshotOf(provider_, reports_));
}

NetworkSnapshot NetworkAdapter::snapshotOf(NetworkProvider& provider, std::uint64_t reports) {
  // Tor state and progress are read from the provider's Tor service at the time of the call.
  const TorSnapshot& tor = provider.tor().status().snapshot();
  return NetworkSnapshot{
      .offlineMode = provider.offlineMode(),
      .noConnectivity = provider.noConnectivity(),
      .blocked = provider.isNetworkBlocked(),
      .torState = tor.state,
      .torProgress = tor.progress,
      .reports = reports,
  };
}

}  // namespace qm::ui
