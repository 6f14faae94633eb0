/*
 * Tests the logging helpers by capturing output lines. It checks the prefix a Logger adds, the
 * formats of performance marks and values, and that audit lines appear only in debug builds. It
 * also checks that the file sink leaves the log readable and writable by its owner alone, whether
 * it creates the file or finds an older one, and that it appends.
 */
#include "util/Log.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace qm {
namespace {

TEST(LogTest, WritesPrefixesAndPerformanceLines) {
  LogCapture capture;
  // The prefix is joined to the message with no separator.
  Logger{"SyncService: "}("connected");
  log::perfMark("3f1c2a9e", "push start");
  // An integer value prints without a fraction, while the double 1.25 keeps its digits.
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
  // One audit line in debug builds, none otherwise.
  EXPECT_EQ(capture.count("[NETWORK TOUCHED]"), kDebugBuild ? 1u : 0u);
}

// The log names rooms, devices and relay traffic: it is the user's alone, whether it is new or
// was left open to others by an older version.
TEST(LogTest, TheLogFileIsTheOwnersAlone) {
  test::TempDir dir;
  const auto fresh = dir / "fresh.log";
  const auto older = dir / "older.log";
  { std::ofstream(older) << "earlier line\n"; }
  ::chmod(older.c_str(), 0644);
  for (const auto& path : {fresh, older}) {
    auto sink = log::fileSink(path.string());
    ASSERT_TRUE(sink) << path;
    sink("a line");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 0777 compares only the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  std::ifstream in(older);
  // The earlier content stays, and each sink line is appended with a newline.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier line\na line\n");
}

}  // namespace
}  // namespace qm
