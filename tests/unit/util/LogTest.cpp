#include "util/Log.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(LogTest, WritesPrefixesAndPerformanceLines) {
  LogCapture capture;
  Logger{"SyncService: "}("connected");
  log::perfMark("3f1c2a9e", "push start");
  log::perfValue("3f1c2a9e", "seal ms", std::int64_t{12});
  log::perfValue("3f1c2a9e", "ratio", 1.25);
  const std::vector<std::string> expected = {"SyncService: connected", "[PERF-MARK] 3f1c2a9e -> push start",
                                             "[PERF-VALUE] 3f1c2a9e -> seal ms: 12",
                                             "[PERF-VALUE] 3f1c2a9e -> ratio: 1.25"};
  EXPECT_EQ(capture.lines(), expected);
}

TEST(LogTest, AuditLinesExistOnlyInDebugBuilds) {
  LogCapture capture;
  log::audit("[NETWORK TOUCHED] 127.0.0.1:54321");
  EXPECT_EQ(capture.count("[NETWORK TOUCHED]"), kDebugBuild ? 1u : 0u);
}

}  // namespace
}  // namespace qm
