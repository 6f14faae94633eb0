// Writes latency distributions as an SVG picture: latency against percentile on a scale that
// spreads the tail (50, 90, 99, 99.9 % equally apart), one line per series, so that a reader
// sees at a glance where two paths part. Plain functions; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qm::bench {

struct LatencySeries {
  std::string name;              // e.g. "realtime delivery (ours)"
  std::vector<double> millis;    // one sample per delivery, any order
};

// The SVG text; series without samples are listed in the legend as empty.
std::string latencyPlotSvg(const std::string& title, const std::vector<LatencySeries>& series);

// Writes latencyPlotSvg to `file`, creating its folder; returns false when it cannot.
bool writeLatencyPlot(const std::filesystem::path& file, const std::string& title,
                      const std::vector<LatencySeries>& series);

}  // namespace qm::bench
