/*
 * Drives TorService through TorServiceFixture, mostly with a scripted client_ whose settings and
 * counters are set and read inside call. The settings are bootstrapOnEnable, portToReport, the two
 * failure texts and bootstrapAfterNewCircuits. The counters are starts, enables, disables,
 * readyWaits, dormantCalls and newCircuitRequests. Snapshots, the port installed on the gate and
 * the refusal text show the service staying fail-closed. While starting, after a failure or after
 * a stop, no Tor port is installed and traffic is refused with a reason. Later tests use a
 * LibraryTorClient with no loadable library, a recording SOCKS proxy and loopback echo servers to
 * cover the fallback port and the exit address lookup.
 */
#include "network/tor/TorService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "network/HttpClient.h"
#include "network/tor/LibraryTorClient.h"
#include "support/TempDir.h"
#include "support/network/HelperProcess.h"
#include "support/network/LoopbackServer.h"
#include "support/network/RecordingSocksProxy.h"
#include "support/network/TorServiceFixture.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::RecordingSocksProxy;
using test::ServerReply;
using test::ServerRequest;

class TorServiceTest : public test::TorServiceFixture {};

TEST_F(TorServiceTest, ConcurrentStartsShareOneClientStartAndShowItsProgressUntilBootstrapped) {
  makeService();
  call([&] {
    // With bootstrapOnEnable off, the client stays unready after enable, so both starts must wait.
    // readyWaits reaching exactly 1 shows the two starts share one wait.
    client_->bootstrapOnEnable = false;
    client_->portToReport = 34567;
  });
  auto first = startInBackground();
  auto second = startInBackground();
  ASSERT_TRUE(eventually([&] { return client_->readyWaits == 1; }));

  // Fail-closed while starting: a direct gate installed, every attempt refused with the progress.
  EXPECT_EQ(snapshot().state, TorState::starting);
  EXPECT_EQ(installedPort(), 0);
  // 50 is the service's own step once the client is enabled. The step before that is 10.
  EXPECT_EQ(refusal(), "TOR FAIL-CLOSED: Tor Bootstrapping 50%");
  // The client's own percentages replace the 50; a 0 still reads as bootstrapping.
  call([&] { client_->reportProgress(0); });
  // A reported 0 is shown as 1%, so a starting service never reads as 0% bootstrapped.
  EXPECT_EQ(refusal(), "TOR FAIL-CLOSED: Tor Bootstrapping 1%");
  call([&] { client_->reportProgress(42); });
  EXPECT_EQ(refusal(), "TOR FAIL-CLOSED: Tor Bootstrapping 42%");

  call([&] { client_->setBootstrapped(true); });
  ASSERT_TRUE(eventually([&] { return first->has_value() && second->has_value(); }));
  EXPECT_TRUE(**first);
  EXPECT_TRUE(**second);
  EXPECT_EQ(call([&] { return client_->starts; }), 1);
  EXPECT_EQ(call([&] { return client_->enables; }), 1);
  const TorSnapshot ready = snapshot();
  EXPECT_EQ(ready.state, TorState::bootstrapped);
  EXPECT_EQ(ready.socksPort, 34567);
  EXPECT_EQ(installedPort(), 34567);
  EXPECT_EQ(refusal(), "");
  // 10 and 50 come from the service, 1 and 42 are the client's reports as shown, and 100 follows
  // bootstrapping.
  EXPECT_EQ(progressSeen(), (std::vector<int>{10, 50, 1, 42, 100}));

  // Already bootstrapped with a bootstrapped client: true at once, nothing published.
  const std::size_t before = call([&] { return published_.size(); });
  EXPECT_TRUE(run(service_->start()));
  EXPECT_EQ(call([&] { return published_.size(); }), before);
  EXPECT_EQ(call([&] { return client_->enables; }), 1);
}

TEST_F(TorServiceTest, AFailedStartNamesItsCauseAndKeepsTheProgressItReached) {
  struct Case {
    const char* name;
    std::optional<std::string> enableFailure;
    std::optional<std::string> readyFailure;
    int port;
    std::string lastError;
    int progress;
  };
  // Each case fails at a different step. An enable that throws stops progress at 10. A readiness
  // failure, or a port above 65535 such as 70000, stops it at 50. All three share the same error
  // prefix.
  const Case cases[] = {
      {"the client's own start", "Unable to bootstrap a working directory", std::nullopt, 9999,
       "Failed to initialize built-in Tor engine: Unable to bootstrap a working directory", 10},
      {"waiting for readiness", std::nullopt, "Tor exited: [err] Reading config failed", 9999,
       "Failed to initialize built-in Tor engine: Tor exited: [err] Reading config failed", 50},
      {"a port out of range", std::nullopt, std::nullopt, 70000,
       "Failed to initialize built-in Tor engine: Embedded Tor process started, but invalid SOCKS port: 70000", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeService();
    call([&] {
      client_->enableFailure = c.enableFailure;
      client_->readyFailure = c.readyFailure;
      // bootstrapOnEnable is off only in the case that has a readyFailure.
      client_->bootstrapOnEnable = !c.readyFailure;
      client_->portToReport = c.port;
    });
    EXPECT_FALSE(run(service_->start()));
    const TorSnapshot failed = snapshot();
    EXPECT_EQ(failed.state, TorState::error);
    EXPECT_EQ(failed.lastError, c.lastError);
    EXPECT_EQ(failed.progress, c.progress);
    EXPECT_EQ(installedPort(), 0);
    // Even after a failure, the refusal quotes the progress that was reached.
    EXPECT_EQ(refusal(), "TOR FAIL-CLOSED: Tor Bootstrapping " + std::to_string(c.progress) + "%");
    // A later start tries again.
    EXPECT_FALSE(run(service_->start()));
    // enables reaching 2 shows that the second start called enable again and did not stop at the
    // earlier failure.
    EXPECT_EQ(call([&] { return client_->enables; }), 2);
  }
}

TEST_F(TorServiceTest, StopAnswersWaitingStartsAndALateReadinessChangesNothing) {
  makeService();
  call([&] { client_->bootstrapOnEnable = false; });
  auto waiting = startInBackground();
  ASSERT_TRUE(eventually([&] { return client_->readyWaits == 1; }));

  // The stop answers the waiting start with false, disables the client once and resets progress to
  // 0.
  run(service_->stop());
  ASSERT_TRUE(eventually([&] { return waiting->has_value(); }));
  EXPECT_FALSE(**waiting);
  EXPECT_EQ(call([&] { return client_->disables; }), 1);
  EXPECT_EQ(snapshot().state, TorState::disabled);
  EXPECT_EQ(snapshot().progress, 0);
  EXPECT_EQ(installedPort(), 0);

  // The client becoming ready after the stop must not bring Tor mode back.
  call([&] { client_->setBootstrapped(true); });
  std::this_thread::sleep_for(200ms);  // proves that nothing follows
  EXPECT_EQ(snapshot().state, TorState::disabled);
  EXPECT_EQ(installedPort(), 0);
  // After a stop, the refusal is the circuit-disconnected text and not a bootstrapping percentage.
  EXPECT_EQ(refusal(), "TOR FAIL-CLOSED: Tor Circuit Disconnected - Fail Closed");
}

TEST_F(TorServiceTest, NewCircuitRefusesTrafficUntilTheClientIsReadyAgain) {
  makeService();
  call([&] { client_->bootstrapOnEnable = false; });
  auto starting = startInBackground();
  ASSERT_TRUE(eventually([&] { return client_->readyWaits == 1; }));
  // While starting, newCircuit returns false, and dormantCalls stays empty because the client is
  // not touched.
  EXPECT_FALSE(run(service_->newCircuit()));  // only a bootstrapped service renews
  EXPECT_TRUE(call([&] { return client_->dormantCalls.empty(); }));
  EXPECT_EQ(snapshot().state, TorState::starting);
  call([&] { client_->setBootstrapped(true); });
  ASSERT_TRUE(eventually([&] { return starting->has_value(); }));

  // With bootstrapAfterNewCircuits off, the client stays unready after the renewal. The service is
  // held in starting, so its refusal can be observed.
  call([&] { client_->bootstrapAfterNewCircuits = false; });
  auto renewed = inBackground([](TorService& service) { return service.newCircuit(); });
  ASSERT_TRUE(eventually([&] { return client_->newCircuitRequests == 1; }));
  // The renewal sent the client dormant and then awake, recorded as true then false, and asked it
  // once for a new circuit.
  EXPECT_EQ(call([&] { return client_->dormantCalls; }), (std::vector<bool>{true, false}));
  EXPECT_EQ(snapshot().state, TorState::starting);
  EXPECT_EQ(refusal(), "TOR FAIL-CLOSED: Tor Circuit Disconnected - Fail Closed");
  call([&] { client_->setBootstrapped(true); });
  ASSERT_TRUE(eventually([&] { return renewed->has_value(); }));
  EXPECT_TRUE(**renewed);
  EXPECT_EQ(snapshot().state, TorState::bootstrapped);
  // Once the client is ready again, the service is bootstrapped and its port 9999 is installed
  // again.
  EXPECT_EQ(installedPort(), 9999);

  // A client that fails to sleep or wake still leaves the service bootstrapped.
  call([&] { client_->setBootstrapped(false); });
  EXPECT_TRUE(run(service_->newCircuit()));
  EXPECT_EQ(snapshot().state, TorState::bootstrapped);
}

// Without a loadable client the service carries on with the fallback port: a Tor of the system
// may listen there. Our client never started, so that port counts as unreachable.
TEST_F(TorServiceTest, MissingLibraryEndsBootstrappedOnTheFallbackPortAndTheWatchdogCycles) {
  // A 300 ms watchdog lets several restart cycles fit inside the 5 s wait below.
  timings_.torWatchdog = 300ms;
  test::TempDir folder;
  auto library = call([&] {
    // The library path names a file that does not exist, so the client cannot load it.
    return LibraryTorClient::create({executor(), (folder / "no-such-libtor.so").string(), folder / "tor_state",
                                     folder / "tor_cache"});
  });
  makeService(library);
  EXPECT_TRUE(run(service_->start()));
  EXPECT_EQ(snapshot().state, TorState::bootstrapped);
  // With the library client unavailable, the service installs the fallback port 9050.
  EXPECT_EQ(snapshot().socksPort, 9050);
  EXPECT_EQ(installedPort(), 9050);
  // Because the client never started, the exit address shows the placeholder text instead of an
  // address that was looked up.
  ASSERT_TRUE(eventually([&] { return tor_->exitIp() == std::optional<std::string>("TOR EXIT NODE ACTIVE"); }));

  // The client never reports bootstrapped, so every watchdog tick restarts the service.
  const auto restarts = [&] {
    int count = 0;
    for (std::size_t i = 1; i < published_.size(); ++i) {
      // A restart is counted wherever a published bootstrapped state is directly followed by
      // starting.
      if (published_[i - 1].state == TorState::bootstrapped && published_[i].state == TorState::starting) ++count;
    }
    return count;
  };
  // At least two restarts, with the service bootstrapped again at the end, show the watchdog
  // cycling without leaving it stuck in starting.
  ASSERT_TRUE(eventually([&] { return restarts() >= 2 && tor_->state() == TorState::bootstrapped; }, 5s));
  EXPECT_EQ(snapshot().socksPort, 9050);
}

TEST_F(TorServiceTest, TheFallbackPortCarriesTrafficByName) {
  RecordingSocksProxy proxy;
  LoopbackServer server([](const ServerRequest&) { return ServerReply::text("through"); });
  test::TempDir folder;
  auto library = call([&] {
    return LibraryTorClient::create({executor(), (folder / "no-such-libtor.so").string(), folder / "tor_state",
                                     folder / "tor_cache"});
  });
  // The fallback port points at the recording proxy, so requests sent through it can be inspected.
  makeService(library, {.fallbackPort = proxy.port()});
  ASSERT_TRUE(run(service_->start()));

  auto http = call([&] { return std::make_shared<HttpClient>(gate_); });
  HttpRequest request;
  request.url = server.url("http", "localhost", "/rest/v1/rpc/get_server_time");
  const HttpResponse response = run(http->request(request));
  EXPECT_EQ(response.body, "through");
  // mode shows that the response came through the Tor gate.
  EXPECT_EQ(response.mode, GateMode::tor);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].addressType, 3);  // a name, resolved by the proxy
  EXPECT_EQ(proxy.requests()[0].host, "localhost");
  call([&] { http.reset(); });
}

// The exit address is asked of echo services through the Tor SOCKS port (a recording proxy
// stands in for a bootstrapped client); the first acceptable answer wins.
TEST_F(TorServiceTest, ExitAddressTakesTheFirstAcceptableAnswerThroughTor) {
  RecordingSocksProxy proxy;
  LoopbackServer echo([](const ServerRequest& request) {
    // Each path answers in a different form: JSON with an ip field, plain text with a newline, an
    // address inside HTML, JSON under another key, and a 500 for any other path.
    if (request.target == "/json") return ServerReply::text(R"({"ip":"203.0.113.7"})");
    if (request.target == "/plain") return ServerReply::text("198.51.100.4\n");
    if (request.target == "/html") return ServerReply::text("<html><body>203.0.113.9</body></html>");
    if (request.target == "/no-ip") return ServerReply::text(R"({"address":"203.0.113.8"})");
    return ServerReply::text("203.0.113.10", 500);
  });
  const auto url = [&](const char* path) { return echo.url("http", "localhost", path); };
  struct Case {
    std::vector<std::string> urls;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {{url("/html"), url("/json")}, "203.0.113.7"},
      {{url("/no-ip"), url("/plain")}, "198.51.100.4"},
      {{url("/html"), url("/no-ip"), url("/500")}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urls.back());
    makeService(nullptr, {.exitEchoUrls = c.urls});
    call([&] { client_->portToReport = proxy.port(); });
    ASSERT_TRUE(run(service_->start()));
    // The start looks the address up by itself; an explicit refresh asks the same services.
    EXPECT_EQ(run(service_->refreshExitIp()), c.address);
    EXPECT_EQ(snapshot().exitIp, c.address);
    ASSERT_FALSE(proxy.requests().empty());
    // Every request reached the proxy naming localhost, the host in the echo URL.
    for (const auto& request : proxy.requests()) EXPECT_EQ(request.host, "localhost");
    run(service_->stop());
  }
}

// An answer that arrives after the user stopped Tor belongs to a circuit that is gone.
TEST_F(TorServiceTest, AnExitLookupOvertakenByAStopReportsNothing) {
  RecordingSocksProxy proxy;
  std::atomic<bool> asked{false};
  std::atomic<bool> answered{false};
  std::promise<void> answer;
  std::shared_future<void> answering = answer.get_future().share();
  LoopbackServer echo([&](const ServerRequest&) {
    asked = true;
    answering.wait_for(10s);  // bounded, should the test fail first
    answered = true;
    return ServerReply::text("203.0.113.7");
  });
  makeService(nullptr, {.exitEchoUrls = {echo.url("http", "localhost", "/")}});
  call([&] { client_->portToReport = proxy.port(); });
  ASSERT_TRUE(run(service_->start()));
  // The stop is issued only after the echo server holds the request, so its answer arrives after
  // the stop.
  ASSERT_TRUE(eventually([&] { return asked.load(); }));
  run(service_->stop());
  answer.set_value();
  ASSERT_TRUE(eventually([&] { return answered.load(); }));
  std::this_thread::sleep_for(300ms);  // proves that the late answer changes nothing
  // The late answer is discarded: exitIp stays empty and the state stays disabled.
  EXPECT_EQ(snapshot().exitIp, std::nullopt);
  EXPECT_EQ(snapshot().state, TorState::disabled);
}

TEST_F(TorServiceTest, ExitAddressLookupsMakeNoRequestOfflineAndShowThePlaceholderWhenThePortIsDead) {
  RecordingSocksProxy proxy;
  LoopbackServer echo([](const ServerRequest&) { return ServerReply::text("203.0.113.7"); });
  makeService(nullptr, {.exitEchoUrls = {echo.url("http", "localhost", "/")}});
  call([&] { client_->portToReport = proxy.port(); });
  ASSERT_TRUE(run(service_->start()));
  ASSERT_TRUE(eventually([&] { return tor_->exitIp() == std::optional<std::string>("203.0.113.7"); }));
  // The count is taken after the start's own lookup, so later comparisons only see new
  // connections.
  const std::size_t connections = proxy.connections();

  setStored({{"qm_offline_mode_enabled", "true"}});
  // In offline mode, the refresh returns the address already known without opening a proxy
  // connection.
  EXPECT_EQ(run(service_->refreshExitIp()), std::optional<std::string>("203.0.113.7"));
  EXPECT_EQ(proxy.connections(), connections);

  // Back online, with nothing listening on the client's port any more.
  setStored({{"qm_offline_mode_enabled", "false"}});
  run(service_->stop());
  // A fresh service is built for the dead-port case once the first service has stopped.
  makeService(nullptr, {.exitEchoUrls = {echo.url("http", "localhost", "/")}});
  const std::uint16_t deadPort = test::freeLoopbackPort();
  call([&] { client_->portToReport = deadPort; });
  ASSERT_TRUE(run(service_->start()));
  // With nothing listening on the port, the lookup gives the placeholder rather than nullopt, and
  // the recording proxy gets no new connection.
  EXPECT_EQ(run(service_->refreshExitIp()), std::optional<std::string>("TOR EXIT NODE ACTIVE"));
  EXPECT_EQ(snapshot().exitIp, std::optional<std::string>("TOR EXIT NODE ACTIVE"));
  EXPECT_EQ(proxy.connections(), connections);
}

}  // namespace
}  // namespace qm
