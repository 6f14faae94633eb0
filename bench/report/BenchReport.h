// The lines every benchmark prints for scripts/bench, which gathers them from all benchmarks
// into one table: one line per measured path with our figure, the raw baseline measured in the
// same run, their ratio, the target and whether it holds. Plain functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace qm::bench {

// What a path is held to: a ratio of ours to the baseline, or an upper bound on our own figure
// (in the path's unit), or nothing.
struct Target {
  enum class Kind { none, ratio, ceiling } kind = Kind::none;
  double value = 0;

  static Target none() { return {}; }
  static Target ratio(double at) { return {Kind::ratio, at}; }
  static Target ceiling(double at) { return {Kind::ceiling, at}; }
};

// "BENCH\t<path>\t<ours>\t<baseline>\t<unit>\t<ratio>\t<target>\t<holds>" on standard output;
// <target> reads "<= 2.00x" or "<= 20 ms" or "-", <holds> "yes", "NO" or "-".
void printBenchLine(std::string_view path, double ours, double baseline, std::string_view unit, Target target);

// The same fields as the line, for tests of the format.
std::string benchLine(std::string_view path, double ours, double baseline, std::string_view unit, Target target);

}  // namespace qm::bench
