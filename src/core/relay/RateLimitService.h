// Turns the relay's limit errors into per-room cooldowns that suspend sync passes and lock the
// composer until they expire. Lives on the core loop; observers are notified on every change
// and once a second while any cooldown exists.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "relay/RelayErrorItem.h"
#include "util/Clock.h"
#include "util/Feed.h"
#include "util/Observable.h"
#include "util/PeriodicTimer.h"
#include "util/Timings.h"

namespace qm {

class RateLimitService : public Observable {
 public:
  RateLimitService(boost::asio::any_io_executor executor, Feed<RelayErrorItem>& errors, const Clock& clock,
                   const Timings& timings);

  bool isCoolingDown(std::string_view roomId) const;
  // Whole seconds until the room's cooldown ends; never below 0, and 0 without a cooldown.
  long remainingSeconds(std::string_view roomId) const;
  // Room ids whose cooldown was removed by the sweep.
  Feed<std::string>& expiryFeed() { return expiries_; }

  // When a relay error text ends a room's cooldown, or nullopt when it starts none.
  static std::optional<UtcTime> cooldownEnd(std::string_view error, UtcTime now, const Timings& timings);

 private:
  void onError(const RelayErrorItem& item);
  void sweep();

  const Clock& clock_;
  Timings timings_;
  std::map<std::string, UtcTime, std::less<>> cooldowns_;
  Feed<std::string> expiries_;
  Subscription errorSubscription_;
  PeriodicTimer sweepTimer_;
};

}  // namespace qm
