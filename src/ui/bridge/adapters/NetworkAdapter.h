// Feeds NetworkStatus from the network state holder: posts a snapshot now and after every
// notification of the holder (it re-notifies on every Tor state change). Lives on the core loop;
// create and destroy it there.
#pragma once

#include <cstdint>

#include "bridge/NetworkStatus.h"
#include "bridge/adapters/SnapshotPost.h"
#include "network/NetworkProvider.h"

namespace qm::ui {

class NetworkAdapter {
 public:
  NetworkAdapter(NetworkProvider& provider, NetworkStatus& target);

  // `reports` is the number of notifications seen so far.
  static NetworkSnapshot snapshotOf(NetworkProvider& provider, std::uint64_t reports);

 private:
  NetworkProvider& provider_;
  std::uint64_t reports_ = 0;
  SnapshotPost<NetworkSnapshot> post_;
  ListenerRegistration listener_;
};

}  // namespace qm::ui
