// Feeds NetworkStatus from the network state holder: posts a snapshot now and after every
// notification of the holder (it re-notifies on every Tor state change), each time after reading
// the stored Tor wish again. Lives on the core loop; create it with create() and destroy it there.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "bridge/NetworkStatus.h"
#include "bridge/adapters/SnapshotPost.h"
#include "network/NetworkProvider.h"

namespace qm::ui {

class NetworkAdapter : public std::enable_shared_from_this<NetworkAdapter> {
 public:
  static std::shared_ptr<NetworkAdapter> create(NetworkProvider& provider, NetworkStatus& target,
                                                boost::asio::any_io_executor loop);

  // `reports` is the number of notifications seen so far; `torWanted` the stored Tor wish.
  static NetworkSnapshot snapshotOf(NetworkProvider& provider, std::uint64_t reports, bool torWanted);

 private:
  NetworkAdapter(NetworkProvider& provider, NetworkStatus& target, boost::asio::any_io_executor loop);
  void refresh();

  NetworkProvider& provider_;
  boost::asio::any_io_executor loop_;
  std::uint64_t reports_ = 0;
  // Until the first read completes the wish counts as not set.
  bool torWanted_ = false;
  SnapshotPost<NetworkSnapshot> post_;
  ListenerRegistration listener_;
};

}  // namespace qm::ui
