// The offset between this device's clock and the relay's, so that times written into entries
// and signals follow the relay. One per process; lives on the core loop.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "util/Clock.h"
#include "util/Timings.h"

namespace qm {

class NetworkTimeService {
 public:
  // Calls `get_server_time` on the relay (outside the lanes) with the given parameters.
  using ServerTimeCall = std::function<boost::asio::awaitable<nlohmann::json>(nlohmann::json params)>;

  NetworkTimeService(const Clock& clock, const Timings& timings);

  // The current UTC time plus the offset.
  UtcTime now() const { return clock_.now() + offset_; }
  std::chrono::microseconds offset() const { return offset_; }

  // Asks the relay for its time (with p_quota_id when known), bounded by the server-time limit.
  // A failure is logged and leaves the offset as it was.
  boost::asio::awaitable<void> sync(std::optional<std::string> quotaId, ServerTimeCall call);

  // Applies a reply of get_server_time; false (offset unchanged) when it is not a time.
  bool applyServerTime(const nlohmann::json& reply);

 private:
  const Clock& clock_;
  Timings timings_;
  std::chrono::microseconds offset_{0};
};

// "H:MM:SS.ffffff", with a leading "-" when negative.
std::string formatOffset(std::chrono::microseconds offset);

}  // namespace qm
