// Latency distributions drawn as a plain SVG picture: latency against percentile, on a
// percentile scale that gives the tail room (0, 90, 99 and 99.9 % equally apart), one line per
// series, so that a reader sees at a glance where two paths part. Plain functions, any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qm::bench {

struct LatencySeries {
  std::string name;           // the legend's text
  std::vector<double> millis; // one sample per delivery, in any order
};

// The SVG document. Series without samples stay in the legend, marked as such.
std::string latencyPlotSvg(const std::string& title, const std::vector<LatencySeries>& series);

// Writes latencyPlotSvg to `file`, creating its folder; false when it cannot.
bool writeLatencyPlot(const std::filesystem::path& file, const std::string& title,
                      const std::vector<LatencySeries>& series);

}  // namespace qm::bench
