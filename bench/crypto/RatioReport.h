// Runs the registered benchmarks once and then prints, for each pair, the ratio of our
// operation's time to the raw primitive's time measured in the same run. Ratios, not bare
// times, are what the project tracks: they hold across machines of different speed.
#pragma once

#include <string>
#include <vector>

namespace qm::bench {

struct Ratio {
  std::string label;
  std::string ours;      // benchmark name, as registered
  std::string baseline;  // benchmark name of the raw primitive
  double target = 0;     // the ratio the project aims to stay under; 0 when there is none
  // CPU time of the benchmark thread suits work done on that thread and is steadier on a busy
  // machine; work handed to other threads (workers, the vault thread) needs wall time.
  bool wallTime = false;
};

// Initialises Google Benchmark from the command line, runs the benchmarks and prints one line
// per ratio: "RATIO <label>: <x>x [cpu|wall] (target <= <t>x) ok|ABOVE TARGET", and its result line
// for the benchmark report. A ratio whose two benchmarks did not both run (filtered out) is
// skipped. Returns the process exit code.
int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios);

}  // namespace qm::bench
