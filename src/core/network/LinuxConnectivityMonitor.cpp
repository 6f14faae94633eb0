/*
 * Derives the machine's connectivity from its network interfaces and watches for changes.
 * scanInterfaces reads the interface list and sysfs, classifyInterfaces turns the result into
 * kinds with the most useful first, and scanNow wraps any failure as ConnectivityUnknown. The
 * monitor binds a netlink route socket whose messages only trigger a rescan. It keeps the last
 * result in a shared State together with the socket and the change feed, and publishes only
 * results that differ. Closing the socket in the destructor ends the watch loop.
 */
#include "network/LinuxConnectivityMonitor.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/generic/raw_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/Log.h"
#include "util/Spawn.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using Netlink = asio::generic::raw_protocol;

const Logger kLinuxConnectivityMonitorLog{"NetworkProvider: "};

bool isRoutable(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    const auto ip = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (ip & 0xFFFF0000u) != 0xA9FE0000u;  // 169.254.0.0/16: self-assigned, no DHCP answer
  }
  if (address->sa_family == AF_INET6) {
    const auto& bytes = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
    return !(bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80);  // fe80::/10 exists on every live link
  }
  return false;
}

// The checks run in this order, so a wireless interface is wifi whatever its name, and a
// point-to-point ethernet device counts as vpn.
ConnectionKind kindOf(const InterfaceInfo& info) {
  if (info.wireless) return ConnectionKind::wifi;
  if (info.name.starts_with("wwan")) return ConnectionKind::mobile;
  if (info.pointToPoint || info.name.starts_with("tun") || info.name.starts_with("wg") || info.name.starts_with("tap")) {
    return ConnectionKind::vpn;
  }
  if (info.etherType) return ConnectionKind::ethernet;
  return ConnectionKind::other;
}

}  // namespace

Connectivity classifyInterfaces(const std::vector<InterfaceInfo>& interfaces) {
  constexpr std::array kOrder{ConnectionKind::ethernet, ConnectionKind::wifi, ConnectionKind::mobile,
                              ConnectionKind::vpn, ConnectionKind::other};
  // There is one flag per kind in kOrder, so several interfaces of one kind yield that kind once.
  // Example: a running, routable eth0 and wlan0 give {ethernet, wifi}; only lo gives {none}.
  std::array<bool, kOrder.size()> present{};
  for (const auto& info : interfaces) {
    // Interfaces that are loopback, down, not running or without a routable address say nothing
    // about reaching the network.
    if (info.loopback || !info.up || !info.running || !info.routableAddress) continue;
    const ConnectionKind kind = kindOf(info);
    for (std::size_t i = 0; i < kOrder.size(); ++i) present[i] = present[i] || kOrder[i] == kind;
  }
  Connectivity result;
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    if (present[i]) result.push_back(kOrder[i]);
  }
  if (result.empty()) result.push_back(ConnectionKind::none);
  return result;
}

std::vector<InterfaceInfo> scanInterfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) throw std::system_error(errno, std::generic_category(), "getifaddrs");
  std::map<std::string, InterfaceInfo> byName;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs lists one entry per address, so entries are merged by name and each flag is kept
    // when any entry has it.
    InterfaceInfo& info = byName[entry->ifa_name];
    info.name = entry->ifa_name;
    info.up = info.up || (entry->ifa_flags & IFF_UP) != 0;
    info.running = info.running || (entry->ifa_flags & IFF_RUNNING) != 0;
    info.loopback = info.loopback || (entry->ifa_flags & IFF_LOOPBACK) != 0;
    info.pointToPoint = info.pointToPoint || (entry->ifa_flags & IFF_POINTOPOINT) != 0;
    // ifa_addr can be null for an entry, and isRoutable treats that as not routable.
    info.routableAddress = info.routableAddress || isRoutable(entry->ifa_addr);
  }
  ::freeifaddrs(list);
  std::vector<InterfaceInfo> out;
  for (auto& [name, info] : byName) {
    std::error_code ec;
    const std::filesystem::path sys = std::filesystem::path("/sys/class/net") / name;
    // The error_code overloads make an unreadable sysfs entry count as absent instead of throwing.
    // A missing type file leaves arpType at -1, so the interface is not ethernet.
    info.wireless = std::filesystem::exists(sys / "wireless", ec) || std::filesystem::exists(sys / "phy80211", ec);
    std::ifstream type(sys / "type");
    int arpType = -1;
    info.etherType = (type >> arpType) && arpType == ARPHRD_ETHER;
    out.push_back(std::move(info));
  }
  return out;
}

struct LinuxConnectivityMonitor::State {
  explicit State(asio::any_io_executor executor) : socket(executor), changes(executor) {}

  Netlink::socket socket;
  Feed<Connectivity> changes;
  std::optional<Connectivity> last;
};

namespace {

// A scan that fails says nothing about the connection; it is never taken for "none".
Connectivity scanNow() {
  try {
    return classifyInterfaces(scanInterfaces());
  } catch (const std::exception& e) {
    throw ConnectivityUnknown(std::string("interface scan failed: ") + e.what());
  }
}

}  // namespace

LinuxConnectivityMonitor::LinuxConnectivityMonitor(asio::any_io_executor executor)
    : state_(std::make_shared<State>(executor)) {
  boost::system::error_code setupError;
  state_->socket.open(Netlink(AF_NETLINK, NETLINK_ROUTE), setupError);
  if (!setupError) {
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    state_->socket.bind(Netlink::endpoint(&address, sizeof address, NETLINK_ROUTE), setupError);
  }
  // Without the socket no watch is started and watching() stays false, but check() still scans.
  if (setupError) {
    kLinuxConnectivityMonitorLog("connectivity changes cannot be watched: " + setupError.message());
    state_->socket.close(setupError);
    return;
  }
  try {
    state_->last = scanNow();
  } catch (const ConnectivityUnknown& e) {
    kLinuxConnectivityMonitorLog(e.what());  // the first change reported compares with nothing
  }
  // The loop holds the state; closing the socket in the destructor ends it.
  spawnDetached(executor, [](std::shared_ptr<State> state) -> asio::awaitable<void> {
    // Messages are only a signal to scan again; their content is not needed.
    std::array<char, 8192> buffer{};
    // state is a parameter rather than a capture, because a coroutine frame keeps its parameters
    // while the temporary lambda and its captures are gone once it returns.
    for (;;) {
      auto [ec, n] = co_await state->socket.async_receive(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
      (void)n;
      // The destructor's close cancels the pending receive, and the is_open check ends the loop
      // even if that completion carries another code.
      if (ec == asio::error::operation_aborted || !state->socket.is_open()) co_return;
      // ENOBUFS: the kernel dropped messages for us; a scan catches up all the same.
      if (ec && ec != asio::error::no_buffer_space) {
        kLinuxConnectivityMonitorLog("connectivity watch ended: " + ec.message());
        co_return;
      }
      Connectivity now;
      try {
        now = scanNow();
      } catch (const ConnectivityUnknown& e) {
        kLinuxConnectivityMonitorLog(std::string(e.what()) + "; keeping the last known state");
        continue;
      }
      // Publishes only real changes. An empty last, meaning no successful scan yet, differs from
      // any result.
      if (state->last != now) {
        state->last = now;
        state->changes.publish(std::move(now));
      }
    }
  }(state_), "NetworkProvider: connectivity watch");
}

// Only closes the socket; the loop's own reference keeps State alive until the loop sees the
// close.
LinuxConnectivityMonitor::~LinuxConnectivityMonitor() {
  boost::system::error_code ignored;
  state_->socket.close(ignored);
}

// Scans at each call instead of returning last, and throws ConnectivityUnknown when the scan
// fails.
asio::awaitable<Connectivity> LinuxConnectivityMonitor::check() { co_return scanNow(); }

Subscription LinuxConnectivityMonitor::subscribe(std::function<void(const Connectivity&)> onChange) {
  return state_->changes.subscribe(std::move(onChange));
}

bool LinuxConnectivityMonitor::watching() const { return state_->socket.is_open(); }

}  // namespace qm
