// This machine's public address as seen over a direct connection, looked up in the background
// for the gate's audit lines. At most one lookup runs at a time; a failed lookup leaves the
// address absent so that the next direct attempt tries again. Owned by the gate; core loop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "network/AddressEcho.h"

namespace qm {

class NetworkGate;

class DirectAddressLookup {
 public:
  explicit DirectAddressLookup(std::vector<std::string> urls);

  const std::optional<std::string>& directPublicIp() const { return directPublicIp_; }
  bool inFlight() const { return inFlight_; }
  // True when the host is one of the echo services: connections to them start no lookup.
  bool isLookupHost(std::string_view host) const;

  // Starts a lookup through the gate unless an address is known or a lookup is running.
  void startIfNeeded(std::shared_ptr<NetworkGate> gate, boost::asio::any_io_executor executor);

 private:
  static boost::asio::awaitable<void> run(std::shared_ptr<NetworkGate> gate);

  std::vector<std::string> urls_;
  std::vector<std::string> hosts_;
  std::optional<std::string> directPublicIp_;
  bool inFlight_ = false;
};

}  // namespace qm
