// Connectivity on Linux: "none" unless a non-loopback interface is up, has its carrier and
// holds a routable (not link-local) address. Changes come from the kernel's route netlink
// socket (links and addresses appearing or going); each one triggers a fresh scan and a report
// when the value differs. Lives on the core loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "network/ConnectivityMonitor.h"

namespace qm {

// One network interface as the scan sees it.
struct InterfaceInfo {
  std::string name;
  bool up = false;       // administratively up (IFF_UP)
  bool running = false;  // carrier present (IFF_RUNNING)
  bool loopback = false;
  bool pointToPoint = false;
  bool wireless = false;
  bool etherType = false;  // an Ethernet-framed link (ARPHRD_ETHER) that is not wireless
  bool routableAddress = false;  // an IPv4 or IPv6 address outside the link-local ranges
};

// The kinds of the usable interfaces in the order ethernet, wifi, mobile, vpn, other, each
// once; {none} when there is none.
Connectivity classifyInterfaces(const std::vector<InterfaceInfo>& interfaces);

// Reads the interfaces from the kernel. Throws std::system_error when the system refuses.
std::vector<InterfaceInfo> scanInterfaces();

class LinuxConnectivityMonitor final : public ConnectivityMonitor {
 public:
  // Without a netlink socket (a restricted sandbox) check() still works and no change is ever
  // reported; the reason is logged.
  explicit LinuxConnectivityMonitor(boost::asio::any_io_executor executor);
  ~LinuxConnectivityMonitor() override;

  boost::asio::awaitable<Connectivity> check() override;
  Subscription subscribe(std::function<void(const Connectivity&)> onChange) override;

  bool watching() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace qm
