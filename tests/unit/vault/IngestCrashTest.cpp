// A process killed (SIGKILL) while an ingest transaction is open leaves a vault in which every
// batch is either complete or absent.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/FileSecureStore.h"
#include "support/LoopTest.h"
#include "support/TempDir.h"
#include "vault/DatabaseService.h"

extern char** environ;

namespace qm {
namespace {

constexpr int kBatchSize = 3000;

// The helper as a child with its standard output on a pipe; killed and reaped on destruction.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (rc != 0) throw std::runtime_error("posix_spawn failed");
  }
  ~Child() {
    kill();
    ::close(out_);
  }

  // The next line of output, or "" at end of output or when `limit` passes first.
  std::string readLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd pfd{out_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[256];
      const auto n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

class IngestCrashTest : public test::LoopTest {
 protected:
  std::filesystem::path vaultFile() const { return dir_ / ".quillmere" / "quillmere_vault.db"; }
  std::filesystem::path storeFile() const { return dir_ / "Quillmere" / "secure_store.json"; }

  test::TempDir dir_;
};

TEST_F(IngestCrashTest, AKilledIngestLeavesEachBatchWholeOrAbsent) {
  // Kill at different points after a batch has begun; every round reopens the same vault.
  const std::chrono::milliseconds delays[] = {std::chrono::milliseconds(1), std::chrono::milliseconds(15),
                                              std::chrono::milliseconds(40)};
  int completedAtLeast = 0;
  int killedInFlight = 0;  // rounds whose last batch was cut off before its commit
  for (std::size_t round = 0; round < std::size(delays); ++round) {
    const auto delay = delays[round];
    SCOPED_TRACE(delay.count());
    const std::string prefix = "r" + std::to_string(round) + "b";
    Child child({QM_VAULT_CRASH_HELPER, vaultFile().string(), storeFile().string(), std::to_string(kBatchSize), prefix});
    // Let at least one batch finish, then kill during the next one.
    std::string line;
    int begun = -1;
    while (!(line = child.readLine(std::chrono::seconds(60))).empty()) {
      if (line.rfind("done ", 0) == 0) ++completedAtLeast;
      if (line.rfind("begin ", 0) == 0) begun = std::stoi(line.substr(6));
      if (begun >= 1 && line.rfind("begin ", 0) == 0) break;
    }
    ASSERT_GE(begun, 1) << "the helper stopped early";
    std::this_thread::sleep_for(delay);
    child.kill();

    auto store = std::make_shared<FileSecureStore>(storeFile());
    const auto counts = run([](std::filesystem::path file, std::shared_ptr<SecureStore> secureStore)
                                -> boost::asio::awaitable<std::map<std::string, std::int64_t>> {
      DatabaseService db(file, secureStore, Timings{}, SystemClock::instance());
      std::map<std::string, std::int64_t> perBatch;
      auto entries = co_await db.getEntriesBefore("crash-room", std::nullopt, 1000000);
      for (const Entry& entry : entries) ++perBatch[entry.id.substr(0, entry.id.find('-'))];
      co_return perBatch;
    }(vaultFile(), store));
    ASSERT_FALSE(counts.empty());
    for (const auto& [batch, count] : counts) EXPECT_EQ(count, kBatchSize) << "batch " << batch;
    if (!counts.contains(prefix + std::to_string(begun))) ++killedInFlight;
  }
  EXPECT_GE(completedAtLeast, 3);
  // Otherwise the kills all came too late to test anything.
  EXPECT_GE(killedInFlight, 1);
}

}  // namespace
}  // namespace qm
