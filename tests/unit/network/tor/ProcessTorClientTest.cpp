// Debian's tor program run as the service's client. Tor is pointed at a SOCKS proxy where
// nothing listens (Socks5Proxy), so it never reaches out of this machine: it starts, reports
// its early bootstrap phases on the control port and stays there.
#include "network/tor/ProcessTorClient.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

#include "support/TempDir.h"
#include "support/network/HelperProcess.h"
#include "support/network/TorServiceFixture.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProcessTorClientTest : public test::TorServiceFixture {
 protected:
  ProcessTorClientTest() { timings_.torLaunchLimit = 20s; }

  std::shared_ptr<ProcessTorClient> makeClient(std::vector<std::pair<std::string, std::string>> extra = {}) {
    const auto program = findTorProgram();
    if (!program) throw std::runtime_error("the tor program is missing (scripts/setup installs it)");
    extra.emplace_back("Socks5Proxy", "127.0.0.1:" + std::to_string(test::freeLoopbackPort()));
    return call([&] {
      ProcessTorClient::Setup setup;
      setup.executor = executor();
      setup.program = *program;
      setup.stateFolder = folder_ / "tor_state";
      setup.cacheFolder = folder_ / "tor_cache";
      setup.extraOptions = std::move(extra);
      setup.timings = timings_;
      return ProcessTorClient::create(std::move(setup));
    });
  }

  static bool processExists(int pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

  test::TempDir folder_;
};

TEST_F(ProcessTorClientTest, OneTorReportsItsOwnProgressAndTheGateStaysClosedUntilStopEndsIt) {
  auto tor = makeClient();
  makeService(tor);
  auto first = startInBackground();
  auto second = startInBackground();

  // Tor's own percentage, from its control port (the service itself only knows 10 and 50).
  ASSERT_TRUE(eventually([&] { return tor->bootstrapProgress().value_or(0) >= 1; }, 20s));
  ASSERT_TRUE(eventually([&] { return tor_->progress() == std::clamp(*tor->bootstrapProgress(), 1, 99); }));
  const TorSnapshot starting = snapshot();
  EXPECT_EQ(starting.state, TorState::starting);
  EXPECT_EQ(refusal(), "TOR FAIL-CLOSED: Tor Bootstrapping " + std::to_string(starting.progress) + "%");
  EXPECT_EQ(installedPort(), 0);

  // Both starts share one program, listening on its own SOCKS port, its files in our folders.
  const int pid = call([&] { return tor->pid(); });
  EXPECT_EQ(call([&] { return tor->launches(); }), 1);
  EXPECT_GT(pid, 0);
  EXPECT_TRUE(run(service_->isSocksReachable()));
  EXPECT_TRUE(fs::exists(folder_ / "tor_state" / "control_auth_cookie"));
  EXPECT_TRUE(fs::is_directory(folder_ / "tor_cache"));

  run(service_->stop());
  ASSERT_TRUE(eventually([&] { return first->has_value() && second->has_value(); }));
  EXPECT_FALSE(**first);
  EXPECT_FALSE(**second);
  EXPECT_EQ(snapshot().state, TorState::disabled);
  EXPECT_EQ(installedPort(), 0);
  EXPECT_TRUE(eventually([&] { return !processExists(pid); }, 10s)) << "tor still runs after stop";
  EXPECT_FALSE(run(service_->isSocksReachable()));
}

TEST_F(ProcessTorClientTest, ATorThatCannotStartNamesItsOwnComplaint) {
  makeService(makeClient({{"NoSuchOption", "1"}}));
  EXPECT_FALSE(run(service_->start()));
  const TorSnapshot failed = snapshot();
  EXPECT_EQ(failed.state, TorState::error);
  EXPECT_TRUE(failed.lastError.starts_with("Failed to initialize built-in Tor engine: Tor exited")) << failed.lastError;
  EXPECT_NE(failed.lastError.find("Unknown option 'NoSuchOption'"), std::string::npos) << failed.lastError;
  EXPECT_EQ(failed.progress, 10);
}

TEST_F(ProcessTorClientTest, TorEndsWithItsOwningProcess) {
  // The destructor stands in for the process going away: the program must not survive it.
  auto tor = makeClient();
  run(tor->enable());
  const int pid = call([&] { return tor->pid(); });
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(processExists(pid));
  call([&] { tor.reset(); });
  EXPECT_FALSE(processExists(pid));
}

}  // namespace
}  // namespace qm
