/*
 * Exercises LibraryTorClient against a fake Tor shared library that is loaded by path, driven
 * through FakeTorLibraryControl and inspected with calls(). set takes the failStart and
 * failBootstrap flags, the holdBootstrap flag and optional error text. Holding the bootstrap keeps
 * the native call blocked, so the tests can see the client started but not yet ready. Clients are
 * created on the fixture's executor with state and cache folders under a temporary directory.
 */
#include "network/tor/LibraryTorClient.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/network/TorServiceFixture.h"
#include "support/tor/FakeTorLibraryControl.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The binding loads a real shared library (a fake Tor built by the tests) by its path.
class LibraryTorClientTest : public test::TorServiceFixture {
 protected:
  std::shared_ptr<LibraryTorClient> makeClient() {
    return call([&] {
      return LibraryTorClient::create({executor(), library_.path(), folder_ / "app" / "tor_state",
                                       folder_ / "app" / "tor_cache"});
    });
  }

  test::TempDir folder_;
  test::FakeTorLibraryControl library_{QM_FAKE_TOR_LIBRARY};
};

TEST_F(LibraryTorClientTest, StartsOnceWithItsFoldersAndAFreePortAndBootstrapsInTheBackground) {
  // With the bootstrap held, enable still returns, leaving the client started and enabled but not
  // bootstrapped.
  library_.set(false, false, /*holdBootstrap=*/true);
  auto client = makeClient();
  run(client->enable());

  const test::FakeTorCalls started = library_.calls();
  EXPECT_EQ(started.starts, 1);
  EXPECT_TRUE(call([&] { return client->started() && client->enabled() && !client->bootstrapped(); }));
  // The port handed to the library is the one the client reports, and it must be a real port of at
  // least 1.
  EXPECT_EQ(started.port, call([&] { return client->port(); }));
  EXPECT_GE(started.port, 1);
  EXPECT_EQ(fs::path(started.stateFolder), folder_ / "app" / "tor_state");
  EXPECT_EQ(fs::path(started.cacheFolder), folder_ / "app" / "tor_cache");
  for (const char* name : {"tor_state", "tor_cache"}) {
    // Masking with perms::all drops any bits outside the permission set, so the check demands
    // exactly owner read, write and execute on both folders.
    EXPECT_EQ(fs::status(folder_ / "app" / name).permissions() & fs::perms::all, fs::perms::owner_all) << name;
  }

  // Not ready while the native bootstrap blocks; ready once it returns.
  auto ready = std::make_shared<bool>(false);
  call([&] {
    spawnDetached(executor(), [](std::shared_ptr<LibraryTorClient> c, std::shared_ptr<bool> out) -> boost::asio::awaitable<void> {
      co_await c->isReady();
      *out = true;
    }(client, ready), "test: ready");
  });
  // Waiting for bootstraps to reach 1 first proves the bootstrap call is already blocked. ready
  // being false then shows that isReady waits on it.
  ASSERT_TRUE(eventually([&] { return library_.calls().bootstraps == 1; }));
  EXPECT_FALSE(call([&] { return *ready; }));
  // Releasing the hold lets the blocked bootstrap return, which resolves the waiting isReady.
  library_.set(false, false, false);
  ASSERT_TRUE(eventually([&] { return *ready; }));
  EXPECT_TRUE(call([&] { return client->bootstrapped(); }));

  // Sleeping and waking reach the library with the client handle.
  run(client->setDormant(true));
  EXPECT_EQ(library_.calls().dormantCalls, 1);
  EXPECT_TRUE(library_.calls().lastDormant);
  EXPECT_NE(library_.calls().lastDormantClient, nullptr);

  // Disabling leaves the native client running; enabling again reuses it.
  call([&] { client->disable(); });
  EXPECT_FALSE(call([&] { return client->enabled(); }));
  run(client->enable());
  run(client->isReady());
  // starts and bootstraps both staying at 1 after disable and a second enable show the native
  // client was neither started nor bootstrapped again.
  EXPECT_EQ(library_.calls().starts, 1);
  EXPECT_EQ(library_.calls().bootstraps, 1);
}

TEST_F(LibraryTorClientTest, TheLibrarysErrorTextBecomesTheServicesLastError) {
  struct Case {
    const char* name;
    bool failStart;
    bool failBootstrap;
    std::string error;
    int progress;
  };
  const Case cases[] = {
      {"tor_start gives no client", true, false, "Unable to bootstrap a working directory", 10},
      {"the bootstrap fails", false, true, "Bootstrap failed: no usable consensus", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The library's error text is prefixed with "Failed to initialize built-in Tor engine: ".
    // Progress stops at 10 when the start fails and at 50 when the bootstrap fails, and no port is
    // installed in either case.
    library_.set(c.failStart, c.failBootstrap, false, c.error);
    makeService(makeClient());
    EXPECT_FALSE(run(service_->start()));
    EXPECT_EQ(snapshot().state, TorState::error);
    EXPECT_EQ(snapshot().lastError, "Failed to initialize built-in Tor engine: " + c.error);
    EXPECT_EQ(snapshot().progress, c.progress);
    EXPECT_EQ(installedPort(), 0);
  }
}

TEST_F(LibraryTorClientTest, SleepNeedsABootstrappedClient) {
  auto client = makeClient();
  // setDormant throws both before enable and while the bootstrap is held. dormantCalls staying at
  // 0 shows the library was reached in neither case.
  EXPECT_THROW(run(client->setDormant(true)), std::runtime_error);
  library_.set(false, false, true);
  run(client->enable());
  EXPECT_THROW(run(client->setDormant(false)), std::runtime_error);
  EXPECT_EQ(library_.calls().dormantCalls, 0);
  // Releasing the hold lets the blocked bootstrap return, and the test waits until the client
  // reports it.
  library_.set(false, false, false);
  EXPECT_TRUE(eventually([&] { return client->bootstrapped(); }));
}

}  // namespace
}  // namespace qm
