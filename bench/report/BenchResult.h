// One measured path of a benchmark (our figure, the raw baseline measured in the same run, the
// target) and its one-line text form. Every benchmark prints its paths as such lines;
// scripts/bench gathers them from all benchmarks into one table. Plain values and functions,
// callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::bench {

// What a path is held to: our figure against the baseline (ours / baseline <= value), or our
// figure alone (ours <= value, in the result's unit), or nothing but being reported.
struct Target {
  enum class Kind { none, ratio, ceiling };
  Kind kind = Kind::none;
  double value = 0;

  static Target none() { return {}; }
  static Target ratioAtMost(double ratio) { return {Kind::ratio, ratio}; }
  static Target atMost(double ours) { return {Kind::ceiling, ours}; }
  bool operator==(const Target&) const = default;
};

enum class Verdict { holds, fails, noTarget, noData };

struct BenchResult {
  std::string path;      // "<benchmark>: <what is measured>"; tabs and line breaks become spaces
  double ours = 0;       // our operation
  double baseline = 0;   // the raw operation it is built on, measured in the same run
  std::string unit;      // of both figures: "ms", "us", "MiB"
  Target target;

  // ours / baseline; nothing when either figure is missing (not positive or not finite).
  std::optional<double> ratio() const;
  // A path without both figures does not hold, whatever its target: a benchmark that measured
  // nothing must not pass for one that met its goal.
  Verdict verdict() const;
  bool operator==(const BenchResult&) const = default;
};

// "QM-BENCH-RESULT\t<path>\t<ours>\t<baseline>\t<unit>\t<target>", the target as "none",
// "ratio<=<x>" or "max<=<v>". Numbers are written and read independently of the C locale (the
// desktop benchmark runs under Qt, which adopts the user's locale).
std::string formatResult(const BenchResult& result);
// The result of a line that ends in that form (whatever precedes the tag); nothing for any
// other line.
std::optional<BenchResult> parseResult(std::string_view line);

// Prints formatResult on standard output and flushes, so that the line survives a later crash.
void emitResult(const BenchResult& result);

// "2.31x" or "-", "<= 1.50x", "<= 20 ms" or "-", "yes", "NO", "-", "no data": the table's cells.
std::string ratioText(const BenchResult& result);
std::string targetText(const BenchResult& result);
std::string verdictText(Verdict verdict);
// "12.3 ms", or "-" for a missing figure.
std::string figureText(double figure, std::string_view unit);

}  // namespace qm::bench
