/*
 * Keeps the relay clock offset. sync calls get_server_time under a time limit and passes the reply
 * to applyServerTime, which sets offset_ to the relay time minus the local clock. formatOffset
 * renders the offset for the log.
 */
#include "relay/NetworkTimeService.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "util/Log.h"
#include "util/WithTimeout.h"

namespace qm {

NetworkTimeService::NetworkTimeService(const Clock& clock, const Timings& timings)
    : clock_(clock), timings_(timings) {}

bool NetworkTimeService::applyServerTime(const nlohmann::json& reply) {
  if (!reply.is_string()) return false;
  const auto relayTime = parseUtcTime(reply.get<std::string>());
  if (!relayTime) return false;
  // For example, a relay at 12:00:05 and a local clock at 12:00:00 give +5 s, so now() follows the
  // relay.
  offset_ = *relayTime - clock_.now();
  log::debug("NetworkTimeService: Synced to Relay. Global Offset: " + formatOffset(offset_));
  return true;
}

boost::asio::awaitable<void> NetworkTimeService::sync(std::optional<std::string> quotaId, ServerTimeCall call) {
  // Anything thrown, including by the call or the time limit, is caught and logged, and offset_
  // keeps its value.
  try {
    nlohmann::json params = nlohmann::json::object();
    if (quotaId) params["p_quota_id"] = *quotaId;
    const nlohmann::json reply = co_await withTimeout(call(std::move(params)), timings_.serverTimeLimit);
    const bool applied = applyServerTime(reply);
    if (!applied) log::debug("NetworkTimeService Error: unexpected reply " + reply.dump());
  } catch (const std::exception& e) {
    log::debug(std::string("NetworkTimeService Error: ") + e.what());
  }
}

std::string formatOffset(std::chrono::microseconds offset) {
  const bool negative = offset.count() < 0;
  // The code works on the magnitude, so the modulo parts are never negative. For example,
  // -1,500,000 µs gives "-0:00:01.500000". Hours are not wrapped at 24.
  const long long total = negative ? -offset.count() : offset.count();
  const long long micros = total % 1000000;
  const long long seconds = total / 1000000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld.%06lld", negative ? "-" : "", seconds / 3600,
                (seconds / 60) % 60, seconds % 60, micros);
  return buf;
}

}  // namespace qm
