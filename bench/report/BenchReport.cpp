/*
 * Builds the tab-separated "BENCH" line declared in the header and prints it. Each figure gets one
 * decimal from 100 up and three below that. The target and holds columns are filled only for a
 * ratio or ceiling target; any other target leaves both as "-".
 */
#include "BenchReport.h"

#include <cstdio>

namespace qm::bench {
namespace {

std::string number(double value) {
  char text[32];
  // For example, 123.456 prints as "123.5" and 2.5 as "2.500".
  std::snprintf(text, sizeof text, value >= 100 ? "%.1f" : "%.3f", value);
  return text;
}

}  // namespace

std::string benchLine(std::string_view path, double ours, double baseline, std::string_view unit, Target target) {
  // A baseline of zero or less gives a ratio of 0, printed "0.00x"; a ratio target then reads "NO"
  // rather than holding.
  const double ratio = baseline > 0 ? ours / baseline : 0;
  std::string targetText = "-";
  std::string holds = "-";
  if (target.kind == Target::Kind::ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "<= %.2fx", target.value);
    targetText = text;
    holds = baseline > 0 && ratio <= target.value ? "yes" : "NO";
  } else if (target.kind == Target::Kind::ceiling) {
    targetText = "<= " + number(target.value) + " " + std::string(unit);
    // A ceiling compares our own figure only, so it can hold even when the baseline is zero.
    holds = ours <= target.value ? "yes" : "NO";
  }
  char ratioText[32];
  std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
  return "BENCH\t" + std::string(path) + "\t" + number(ours) + "\t" + number(baseline) + "\t" + std::string(unit) + "\t" +
         ratioText + "\t" + targetText + "\t" + holds;
}

void printBenchLine(std::string_view path, double ours, double baseline, std::string_view unit, Target target) {
  std::printf("%s\n", benchLine(path, ours, baseline, unit, target).c_str());
  std::fflush(stdout);
}

}  // namespace qm::bench
