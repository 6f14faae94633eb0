#include "network/NetworkProvider.h"

#include <gtest/gtest.h>

#include "support/network/ProviderFixture.h"
#include "util/Log.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

class NetworkProviderTest : public test::ProviderFixture {
 protected:
  NetworkProviderTest() {
    timings_.outageTick = 20ms;
    timings_.outageNotice = 200ms;  // ten ticks, as ten seconds are ten one-second ticks
  }
  ~NetworkProviderTest() override {
    call([&] { lost_.reset(); });
  }

  void create() {
    call([&] { provider_.reset(); });
    createProvider();
    call([&] { lost_ = provider_->onConnectivityLost([this] { ++lostEvents_; }); });
  }

  template <class F>
  auto onLoop(F fn) {
    return call(std::move(fn));
  }

  int gatePort() {
    return call([&] { return gate_->current()->proxyPort; });
  }

  Subscription lost_;
  std::atomic<int> lostEvents_{0};
};

TEST_F(NetworkProviderTest, StartsWithTheGateOfTheStoredMode) {
  struct Case {
    bool offline;
    TorState tor;
    int expectedPort;
  };
  for (const auto& c : {Case{false, TorState::disabled, 0}, Case{true, TorState::bootstrapped, 0},
                        Case{false, TorState::bootstrapped, 9151}, Case{false, TorState::starting, 9151}}) {
    call([&] {
      store_->values["qm_offline_mode_enabled"] = c.offline ? "true" : "false";
      tor_->set(c.tor, 50, 9151);
    });
    create();
    EXPECT_EQ(gatePort(), c.expectedPort) << toString(c.tor);
    EXPECT_EQ(onLoop([&] { return provider_->offlineMode(); }), c.offline);
  }
}

TEST_F(NetworkProviderTest, NetworkIsBlockedOfflineWithoutConnectionOrWhileTorIsNotReady) {
  struct Case {
    bool offline;
    Connectivity connectivity;
    TorState tor;
    bool blocked;
  };
  const Case cases[] = {
      {false, {ConnectionKind::wifi}, TorState::disabled, false},
      {false, {ConnectionKind::wifi}, TorState::bootstrapped, false},
      {true, {ConnectionKind::wifi}, TorState::disabled, true},
      {false, {ConnectionKind::none}, TorState::disabled, true},
      {false, {}, TorState::disabled, true},  // an empty report counts as none
      {false, {ConnectionKind::wifi}, TorState::error, true},  // even with a working connection
      {false, {ConnectionKind::ethernet}, TorState::starting, true},
  };
  for (const auto& c : cases) {
    call([&] {
      store_->values["qm_offline_mode_enabled"] = c.offline ? "true" : "false";
      monitor_->current = c.connectivity;
      tor_->set(c.tor, 50);
    });
    create();
    EXPECT_EQ(onLoop([&] { return provider_->isNetworkBlocked(); }), c.blocked) << toString(c.tor);
  }
}

TEST_F(NetworkProviderTest, AnOutageIsReportedOnceWhenItHasLastedTheNotice) {
  create();
  call([&] { monitor_->report({ConnectionKind::none}); });
  run(waitUntil(*provider_, [&] { return provider_->noConnectivity(); }));
  ASSERT_TRUE(eventually([&] { return lostEvents_ == 1; }));
  waitPast(timings_.outageNotice * 2);  // a count that went on would report again meanwhile
  EXPECT_EQ(lostEvents_.load(), 1);
  EXPECT_EQ(onLoop([&] { return provider_->secondsWithoutConnectivity(); }), 10);

  call([&] { monitor_->report({ConnectionKind::wifi}); });
  run(waitUntil(*provider_, [&] { return !provider_->noConnectivity(); }));
  EXPECT_EQ(onLoop([&] { return provider_->secondsWithoutConnectivity(); }), 0);
}

TEST_F(NetworkProviderTest, AShorterOutageReportsNothing) {
  // A notice of a hundred ticks, so that the outage surely ends before it however busy the
  // machine is.
  timings_.outageNotice = timings_.outageTick * 100;
  create();
  call([&] { monitor_->report({ConnectionKind::none}); });
  ASSERT_TRUE(eventually([&] { return provider_->secondsWithoutConnectivity() >= 1; }));
  call([&] { monitor_->report({ConnectionKind::ethernet}); });
  run(waitUntil(*provider_, [&] { return !provider_->noConnectivity(); }));
  waitPast(timings_.outageTick * 5);  // the count has stopped: it would have ticked meanwhile
  EXPECT_EQ(onLoop([&] { return provider_->secondsWithoutConnectivity(); }), 0);
  EXPECT_EQ(lostEvents_.load(), 0);
}

// A system that cannot be asked has not reported an outage: nothing is blocked on its account,
// and its next report counts as usual.
TEST_F(NetworkProviderTest, AnUnreadableConnectivityIsNotTakenForAnOutage) {
  LogCapture log;
  call([&] {
    monitor_->current = {ConnectionKind::none};
    monitor_->checkFails = true;
  });
  create();
  EXPECT_FALSE(onLoop([&] { return provider_->noConnectivity() || provider_->isNetworkBlocked(); }));
  EXPECT_TRUE(log.contains("NetworkProvider: interface scan failed: test; assuming a connection"));

  call([&] { monitor_->report({ConnectionKind::none}); });
  run(waitUntil(*provider_, [&] { return provider_->noConnectivity(); }));
}

// Connectivity coming back while Tor is starting waits for the start; an outage reported
// meanwhile must not be overwritten by that older report when the start completes.
TEST_F(NetworkProviderTest, AReportHeldUpByTheTorStartDoesNotOverrideANewerOne) {
  call([&] { monitor_->current = {ConnectionKind::none}; });
  create();
  call([&] {
    tor_->set(TorState::starting, 50);
    tor_->holdStart = true;
    monitor_->report({ConnectionKind::wifi});
  });
  ASSERT_TRUE(eventually([&] { return tor_->starts == 1; }));
  EXPECT_TRUE(onLoop([&] { return provider_->noConnectivity(); }));  // still waiting for Tor
  int notifications = 0;
  auto counting = onLoop([&] { return std::make_shared<ListenerRegistration>(*provider_, [&] { ++notifications; }); });
  call([&] { monitor_->report({ConnectionKind::none}); });
  ASSERT_TRUE(eventually([&] { return notifications >= 1; }));  // the outage is applied
  call([&] { tor_->releaseStart(); });
  // The held report goes on as soon as the start returns, in the same turn of the loop.
  ASSERT_TRUE(eventually([&] { return tor_->startsEnded == 1; }));
  EXPECT_TRUE(onLoop([&] { return provider_->noConnectivity(); }));
  call([&] { counting.reset(); });
}

TEST_F(NetworkProviderTest, OfflineModeStopsTorAndKeepsTheChoice) {
  call([&] {
    store_->values = {{"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "true"}};
    tor_->set(TorState::bootstrapped, 100, 9151);
  });
  create();
  int notifications = 0;
  auto counting = onLoop([&] { return std::make_shared<ListenerRegistration>(*provider_, [&] { ++notifications; }); });

  run(provider_->setOfflineMode(true));
  EXPECT_EQ(onLoop([&] { return store_->values["qm_offline_mode_enabled"]; }), "true");
  EXPECT_EQ(onLoop([&] { return store_->values["qm_tor_enabled"]; }), "true");
  EXPECT_EQ(onLoop([&] { return tor_->stops; }), 1);
  EXPECT_EQ(gatePort(), 0);
  EXPECT_TRUE(onLoop([&] { return provider_->isNetworkBlocked(); }));

  // Back online with Tor wanted: a gate on the Tor port, Tor started without waiting for it.
  run(provider_->setOfflineMode(false));
  EXPECT_EQ(gatePort(), 9151);
  EXPECT_TRUE(eventually([&] { return tor_->starts == 1; }));
  EXPECT_FALSE(onLoop([&] { return provider_->offlineMode(); }));

  call([&] { store_->values["qm_tor_enabled"] = "false"; });
  run(provider_->setOfflineMode(true));
  run(provider_->setOfflineMode(false));
  EXPECT_EQ(gatePort(), 0);
  EXPECT_EQ(onLoop([&] { return tor_->starts; }), 1);
  EXPECT_GE(onLoop([&] { return notifications; }), 4);
  call([&] { counting.reset(); });
}

TEST_F(NetworkProviderTest, RecordingTheChoiceWritesTheThreeKeysInOrder) {
  call([&] { store_->values["qm_offline_mode_enabled"] = "true"; });
  create();
  call([&] {
    store_->operations.clear();
    tor_->set(TorState::disabled, 0, 9151);
  });
  run(provider_->setTorEnabled(true));
  EXPECT_EQ(onLoop([&] { return store_->operations; }),
            (std::vector<std::string>{"write qm_tor_enabled=true", "write qm_tor_choice_made=true",
                                      "write qm_offline_mode_enabled=false"}));
  EXPECT_FALSE(onLoop([&] { return provider_->offlineMode(); }));
  EXPECT_EQ(gatePort(), 9151);
  EXPECT_EQ(onLoop([&] { return tor_->starts + tor_->stops; }), 0);  // its callers start and stop Tor

  run(provider_->setTorEnabled(false));
  EXPECT_EQ(gatePort(), 0);
}

TEST_F(NetworkProviderTest, TorChangesAreRepeatedToListeners) {
  create();
  int notifications = 0;
  auto counting = onLoop([&] { return std::make_shared<ListenerRegistration>(*provider_, [&] { ++notifications; }); });
  call([&] { tor_->set(TorState::starting, 10); });
  call([&] { tor_->set(TorState::starting, 50); });
  EXPECT_EQ(onLoop([&] { return notifications; }), 2);
  call([&] { counting.reset(); });
}

}  // namespace
}  // namespace qm
