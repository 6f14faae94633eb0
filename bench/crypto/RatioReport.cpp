/*
 * Runs the registered benchmarks through a console reporter that also records each benchmark's CPU
 * and wall time per iteration, in microseconds. Afterwards, for each requested pair it divides our
 * time by the baseline's on the chosen clock, emits a result line and prints a RATIO line. A pair
 * is skipped when either benchmark has no recorded time or the baseline time is not positive.
 */
#include "RatioReport.h"

#include <cstdio>
#include <map>

#include <benchmark/benchmark.h>

#include "report/BenchResult.h"

namespace qm::bench {
namespace {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Only error-free iteration runs are stored. A later run with the same name replaces an earlier
  // one.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        // In microseconds whatever unit each benchmark reports in, so that every row of the
        // report reads alike.
        const double toMicros = 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        times_[run.benchmark_name()] = {run.GetAdjustedCPUTime() * toMicros, run.GetAdjustedRealTime() * toMicros};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  struct Times {  // microseconds per iteration
    double cpu;
    double wall;
  };
  const std::map<std::string, Times>& times() const { return times_; }

 private:
  std::map<std::string, Times> times_;
};

}  // namespace

int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& times = reporter.times();
  for (const auto& ratio : ratios) {
    const auto ours = times.find(ratio.ours);
    const auto baseline = times.find(ratio.baseline);
    if (ours == times.end() || baseline == times.end()) continue;
    const double numerator = ratio.wallTime ? ours->second.wall : ours->second.cpu;
    const double denominator = ratio.wallTime ? baseline->second.wall : baseline->second.cpu;
    // Skips the pair rather than dividing by zero.
    if (denominator <= 0) continue;
    const double value = numerator / denominator;
    const char* clock = ratio.wallTime ? "wall" : "cpu";
    emitResult({"crypto: " + ratio.label, numerator, denominator, ratio.wallTime ? "us" : "us cpu",
                ratio.target > 0 ? Target::ratioAtMost(ratio.target) : Target::none()});
    if (ratio.target > 0) {
      // Checked against the target. For example, 2.40x against a target of 2.00x prints "ABOVE
      // TARGET".
      std::printf("RATIO %s: %.2fx %s (target <= %.2fx) %s\n", ratio.label.c_str(), value, clock, ratio.target,
                  value <= ratio.target ? "ok" : "ABOVE TARGET");
    } else {
      std::printf("RATIO %s: %.2fx %s\n", ratio.label.c_str(), value, clock);
    }
  }
  return 0;
}

}  // namespace qm::bench
