// When each of the relay's two copies of an envelope reached the receiving installation. The
// relay delivers every live envelope twice: the stored row as a row notification and the
// sender's broadcast; the transport marks each arrival in the debug log ("[PERF-MARK] <envelope
// id> -> ws_postgres_change_received" or "ws_broadcast_received") and hands on whichever comes
// first. Only marks logged on the receiver's own loop count, since the sender is told of its
// own rows too. Takes the place of the process's log sink while it exists (the debug log is not
// written meanwhile: writing it would weigh on what is measured); its methods may be called from
// any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "relay/LatencyBaseline.h"
#include "util/CoreLoop.h"
#include "util/Log.h"

namespace qm::bench {

inline constexpr std::string_view kRowPath = "ws_postgres_change_received";
inline constexpr std::string_view kBroadcastPath = "ws_broadcast_received";

class PathArrivals {
 public:
  explicit PathArrivals(const CoreLoop& receiverLoop);
  ~PathArrivals();
  PathArrivals(const PathArrivals&) = delete;
  PathArrivals& operator=(const PathArrivals&) = delete;

  // Milliseconds from each sent envelope to the first arrival of its copy on `path`; envelopes
  // whose copy never came are left out.
  std::vector<double> latencies(const std::map<std::string, SteadyClock::time_point>& sent, std::string_view path) const;

 private:
  void record(std::string_view line);

  const CoreLoop& receiverLoop_;
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, SteadyClock::time_point, std::less<>>, std::less<>> arrivals_;
  log::Sink previous_;
};

}  // namespace qm::bench
