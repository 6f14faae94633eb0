/*
 * Listens to log lines of the form "[PERF-MARK] <id> -> <path>" and records, per path, when each
 * id first arrived. Only lines logged on the receiver loop's thread, for the row or broadcast
 * path, are recorded. latencies() matches these arrivals against a map of send times. The
 * constructor installs itself as the log sink and the destructor restores the previous one, so the
 * object must outlive the logging it measures.
 */
#include "relay/PathArrivals.h"

namespace qm::bench {

PathArrivals::PathArrivals(const CoreLoop& receiverLoop) : receiverLoop_(receiverLoop) {
  previous_ = log::setSink([this](std::string_view line) { record(line); });
}

PathArrivals::~PathArrivals() { log::setSink(std::move(previous_)); }

void PathArrivals::record(std::string_view line) {
  // The time is read before any parsing, so parsing cost is not added to the arrival time.
  const auto now = SteadyClock::now();
  constexpr std::string_view kPrefix = "[PERF-MARK] ";
  constexpr std::string_view kArrow = " -> ";
  // Lines logged on any other thread are ignored, so only arrivals seen by the receiver count.
  if (!line.starts_with(kPrefix) || !receiverLoop_.isCurrentThread()) return;
  const auto arrow = line.find(kArrow);
  if (arrow == std::string_view::npos) return;
  const std::string_view path = line.substr(arrow + kArrow.size());
  if (path != kRowPath && path != kBroadcastPath) return;
  const std::string_view id = line.substr(kPrefix.size(), arrow - kPrefix.size());
  // Guards arrivals_ against a concurrent latencies() call on another thread.
  std::lock_guard lock(mutex_);
  auto& byPath = arrivals_[std::string(path)];
  // Only the first arrival of an id is kept; repeated marks do not move it later.
  if (byPath.find(id) == byPath.end()) byPath.emplace(std::string(id), now);
}

std::vector<double> PathArrivals::latencies(const std::map<std::string, SteadyClock::time_point>& sent,
                                            std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<double> out;
  const auto byPath = arrivals_.find(path);
  if (byPath == arrivals_.end()) return out;
  // Sent ids that never arrived are skipped, so the result can be shorter than `sent`.
  for (const auto& [id, at] : sent) {
    const auto arrival = byPath->second.find(id);
    if (arrival != byPath->second.end()) out.push_back(std::chrono::duration<double, std::milli>(arrival->second - at).count());
  }
  return out;
}

}  // namespace qm::bench
