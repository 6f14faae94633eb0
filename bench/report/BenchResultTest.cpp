#include "report/BenchResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm::bench {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The table reads back exactly what a benchmark wrote, whatever the size of the figures.
TEST(BenchResultTest, LineReadsBackAsWritten) {
  const BenchResult cases[] = {
      {"crypto: sealText+openText vs raw AES-256-GCM", 1.2345678901234, 0.1, "us", Target::ratioAtMost(2)},
      {"engine: send to peer timeline p99", 18.5, 3.25, "ms", Target::atMost(20)},
      {"ui: resident memory", 123456789.0, 0.000012345, "MiB", Target::none()},
      {"vault: open", 0, 7, "ms", Target::none()},  // a figure that was not measured stays 0
  };
  for (const BenchResult& result : cases) {
    const std::string line = formatResult(result);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(parseResult(line), std::optional<BenchResult>(result)) << line;
  }
}

TEST(BenchResultTest, TabsAndLineBreaksInTextsCannotSplitTheLine) {
  const BenchResult written{"pairing:\tjoin\nto Synced", 2, 1, "m\ts", Target::none()};
  const auto read = parseResult(formatResult(written));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->path, "pairing: join to Synced");
  EXPECT_EQ(read->unit, "m s");
  EXPECT_EQ(read->ours, 2);
}

// Benchmarks print much else around their results; a line that is not wholly a result (an
// ordinary report line, one cut off by a crash, one with a damaged field) is no result.
TEST(BenchResultTest, OtherLinesAreNoResults) {
  const std::string good = formatResult({"crypto: x", 2, 1, "us", Target::ratioAtMost(1.5)});
  const std::string cases[] = {
      "",
      "RATIO sealText+openText vs raw AES-256-GCM: 1.20x cpu (target <= 2.00x) ok",
      good.substr(0, good.size() - 4),                                  // cut off inside the target
      good + "\textra",                                                 // a field too many
      "QM-BENCH-RESULT\t\t2\t1\tus\tnone",                              // no path
      "QM-BENCH-RESULT\tcrypto: x\t2,5\t1\tus\tnone",                   // decimal comma
      "QM-BENCH-RESULT\tcrypto: x\t2.5ms\t1\tus\tnone",                 // trailing text in a figure
      "QM-BENCH-RESULT\tcrypto: x\t2\t1\tus\tratio<=",                  // target without a value
      "QM-BENCH-RESULT\tcrypto: x\t2\t1\tus\tratio<=-3",                // a target that cannot be met
      "QM-BENCH-RESULT\tcrypto: x\t2\t1\tus\tabout 2",                  // unknown kind of target
      "QM-BENCH-RESULTS\tcrypto: x\t2\t1\tus\tnone",                  // another tag
  };
  for (const std::string& line : cases) EXPECT_FALSE(parseResult(line)) << line;
  EXPECT_TRUE(parseResult(good + "\r")) << "a line written with CRLF still counts";
  // The console reporter's colour reset runs into the first result printed after it.
  EXPECT_EQ(parseResult("\x1b[m" + good), parseResult(good));
}

TEST(BenchResultTest, VerdictJudgesTheRightFigure) {
  struct Case {
    const char* what;
    BenchResult result;
    Verdict expected;
  };
  const Case cases[] = {
      {"ratio under target", {"a", 1.9, 1, "ms", Target::ratioAtMost(2)}, Verdict::holds},
      {"ratio at target", {"a", 2, 1, "ms", Target::ratioAtMost(2)}, Verdict::holds},
      {"ratio above target", {"a", 2.1, 1, "ms", Target::ratioAtMost(2)}, Verdict::fails},
      // A ceiling holds on our own figure, however the baseline compares.
      {"ceiling met with a high ratio", {"a", 19, 1, "ms", Target::atMost(20)}, Verdict::holds},
      {"ceiling missed with a low ratio", {"a", 21, 100, "ms", Target::atMost(20)}, Verdict::fails},
      {"no target", {"a", 5, 1, "ms", Target::none()}, Verdict::noTarget},
      // A path that measured nothing must never read as a met target.
      {"no baseline", {"a", 1, 0, "ms", Target::ratioAtMost(2)}, Verdict::noData},
      {"no baseline, ceiling", {"a", 1, 0, "ms", Target::atMost(20)}, Verdict::noData},
      {"nothing of ours", {"a", 0, 1, "ms", Target::ratioAtMost(2)}, Verdict::noData},
      {"not a number", {"a", kNaN, 1, "ms", Target::atMost(20)}, Verdict::noData},
      {"infinite baseline", {"a", 1, kInf, "ms", Target::ratioAtMost(2)}, Verdict::noData},
      {"negative figure", {"a", -1, 1, "ms", Target::none()}, Verdict::noData},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result.verdict(), c.expected) << c.what;
}

TEST(BenchResultTest, TableCells) {
  const BenchResult ratio{"a", 3.3, 2, "ms", Target::ratioAtMost(1.5)};
  EXPECT_EQ(ratioText(ratio), "1.65x");
  EXPECT_EQ(targetText(ratio), "<= 1.50x");
  EXPECT_EQ(verdictText(ratio.verdict()), "NO");
  const BenchResult ceiling{"a", 1234.6, 0.0042, "ms", Target::atMost(2000)};
  EXPECT_EQ(targetText(ceiling), "<= 2000 ms");
  EXPECT_EQ(figureText(ceiling.ours, "ms"), "1235 ms");
  EXPECT_EQ(figureText(ceiling.baseline, "ms"), "0.0042 ms");
  EXPECT_EQ(figureText(0, "ms"), "-");
  EXPECT_EQ(ratioText({"a", 1, 0, "ms", Target::none()}), "-");
  EXPECT_EQ(verdictText(Verdict::noData), "no data");
}

}  // namespace
}  // namespace qm::bench
