// Prints the results that benchmarks wrote into their output files (given as arguments) as one
// table: path, our figure, the raw baseline of the same run, the ratio, the target and whether
// it holds, then how many targets hold. A file without any result is named below the table, so
// that a benchmark that stopped early does not vanish from the report. Run by scripts/bench.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchResult.h"

namespace {

using qm::bench::BenchResult;
using qm::bench::Verdict;

struct Row {
  std::string path, ours, baseline, ratio, target, holds;
};

std::vector<BenchResult> resultsIn(const std::filesystem::path& file) {
  std::vector<BenchResult> results;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (auto result = qm::bench::parseResult(line)) results.push_back(std::move(*result));
  }
  return results;
}

void printTable(const std::vector<Row>& rows) {
  std::size_t w[6] = {};
  for (const Row& row : rows) {
    const std::string* cells[] = {&row.path, &row.ours, &row.baseline, &row.ratio, &row.target, &row.holds};
    for (std::size_t i = 0; i < 6; ++i) w[i] = std::max(w[i], cells[i]->size());
  }
  for (const Row& row : rows) {
    std::printf("%-*s  %*s  %*s  %*s  %-*s  %s\n", int(w[0]), row.path.c_str(), int(w[1]), row.ours.c_str(), int(w[2]),
                row.baseline.c_str(), int(w[3]), row.ratio.c_str(), int(w[4]), row.target.c_str(), row.holds.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE...\n", argv[0]);
    return 2;
  }
  std::vector<Row> rows{{"path", "ours", "raw baseline", "ratio", "target", "holds"}};
  std::vector<std::string> silent;
  int holding = 0, failing = 0, missing = 0;
  for (int i = 1; i < argc; ++i) {
    const auto results = resultsIn(argv[i]);
    if (results.empty()) silent.push_back(std::filesystem::path(argv[i]).filename().string());
    for (const BenchResult& result : results) {
      const Verdict verdict = result.verdict();
      holding += verdict == Verdict::holds;
      failing += verdict == Verdict::fails;
      missing += verdict == Verdict::noData;
      rows.push_back({result.path, qm::bench::figureText(result.ours, result.unit),
                      qm::bench::figureText(result.baseline, result.unit), qm::bench::ratioText(result),
                      qm::bench::targetText(result), qm::bench::verdictText(verdict)});
    }
  }
  printTable(rows);
  std::printf("\ntargets: %d hold, %d do not hold; %d paths without both figures\n", holding, failing, missing);
  for (const std::string& name : silent) std::printf("no results in %s\n", name.c_str());
  return 0;
}
