/*
 * Listens to the relay-error feed and stores a cooldown end per room for errors whose text carries
 * a known limit marker. A periodic sweep removes ended cooldowns, publishes their room ids on the
 * expiry feed and notifies observers. The cooldownEnd parser is static and pure. isCoolingDown and
 * remainingSeconds compare the stored end with the clock at the moment they are called.
 */
#include "relay/RateLimitService.h"

#include <algorithm>

#include "util/Log.h"

namespace qm {
namespace {

const Logger kRateLimitServiceLog{"RateLimitService: "};

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

RateLimitService::RateLimitService(boost::asio::any_io_executor executor, Feed<RelayErrorItem>& errors,
                                   const Clock& clock, const Timings& timings)
    : clock_(clock), timings_(timings), expiries_(executor), sweepTimer_(executor) {
  errorSubscription_ = errors.subscribe([this](const RelayErrorItem& item) { onError(item); });
  sweepTimer_.start(timings_.cooldownSweep, [this] { sweep(); });
}

// QM_RATE_LIMIT is checked first, so it wins if another marker also appears. For text like
// "...cooldown_until=X, ..." the value X is cut at the first ',' or ')', trimmed and parsed. A
// missing marker or an unparsable time gives now + defaultCooldown. The three global markers
// always give now + bandwidthCooldown. Any other text gives nullopt.
std::optional<UtcTime> RateLimitService::cooldownEnd(std::string_view error, UtcTime now, const Timings& timings) {
  const auto fallback = now + std::chrono::duration_cast<std::chrono::microseconds>(timings.defaultCooldown);
  if (contains(error, "QM_RATE_LIMIT")) {
    constexpr std::string_view kMarker = "cooldown_until=";
    const auto at = error.find(kMarker);
    if (at == std::string_view::npos) return fallback;
    std::string_view rest = error.substr(at + kMarker.size());
    rest = rest.substr(0, rest.find(','));
    rest = rest.substr(0, rest.find(')'));
    return parseUtcTime(trim(rest)).value_or(fallback);
  }
  if (contains(error, "QM_BANDWIDTH_LIMIT_EXCEEDED") || contains(error, "QM_SIGNAL_LIMIT_EXCEEDED") ||
      contains(error, "QM_IP_EMERGENCY_LIMIT")) {
    return now + std::chrono::duration_cast<std::chrono::microseconds>(timings.bandwidthCooldown);
  }
  return std::nullopt;
}

void RateLimitService::onError(const RelayErrorItem& item) {
  // Errors with no room or no text start no cooldown.
  if (item.roomId.empty() || item.error.empty()) return;
  const auto end = cooldownEnd(item.error, clock_.now(), timings_);
  if (!end) return;
  if (contains(item.error, "QM_RATE_LIMIT")) {
    kRateLimitServiceLog("Cooldown activated until " + formatRoomTime(*end));
  } else {
    kRateLimitServiceLog("Global limit activated for " + item.roomId);
  }
  // A new error replaces the room's end, even when the new end is earlier.
  cooldowns_[item.roomId] = *end;
  notify();
}

bool RateLimitService::isCoolingDown(std::string_view roomId) const {
  const auto it = cooldowns_.find(roomId);
  return it != cooldowns_.end() && clock_.now() < it->second;
}

long RateLimitService::remainingSeconds(std::string_view roomId) const {
  const auto it = cooldowns_.find(roomId);
  if (it == cooldowns_.end()) return 0;
  // The cast truncates: 2.9 s left gives 2, and an end already passed gives a negative count,
  // clamped to 0.
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(it->second - clock_.now()).count();
  return std::max<long>(0, static_cast<long>(left));
}

void RateLimitService::sweep() {
  // Returning before notify means observers hear from the sweep only while some cooldown exists.
  if (cooldowns_.empty()) return;
  const UtcTime now = clock_.now();
  for (auto it = cooldowns_.begin(); it != cooldowns_.end();) {
    // A cooldown ending exactly now survives until the next tick, although isCoolingDown already
    // reports false for it.
    if (it->second < now) {
      kRateLimitServiceLog("Cooldown expired for " + it->first);
      expiries_.publish(it->first);
      it = cooldowns_.erase(it);
    } else {
      ++it;
    }
  }
  notify();
}

}  // namespace qm
