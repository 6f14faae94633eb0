// The operating system's view of whether this machine has any network connection, and its
// changes. A platform seam: one implementation per platform, a fake in tests. On the core loop.
#pragma once

#include <functional>
#include <stdexcept>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "util/Feed.h"

namespace qm {

enum class ConnectionKind { none, ethernet, wifi, mobile, vpn, other };

// The kinds of connection present, the most useful first. Only the first element counts, and an
// empty list counts as none.
using Connectivity = std::vector<ConnectionKind>;

inline bool hasConnectivity(const Connectivity& value) {
  return !value.empty() && value.front() != ConnectionKind::none;
}

// The system could not be asked (its interface list could not be read). This is not a report of
// no connection: callers decide what an unknown state means for them.
class ConnectivityUnknown : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ConnectivityMonitor {
 public:
  virtual ~ConnectivityMonitor() = default;

  // The current value, asked of the system now. Throws ConnectivityUnknown when it cannot be.
  virtual boost::asio::awaitable<Connectivity> check() = 0;
  // Every change the system reports from now on, delivered on the core loop.
  [[nodiscard]] virtual Subscription subscribe(std::function<void(const Connectivity&)> onChange) = 0;
};

}  // namespace qm
