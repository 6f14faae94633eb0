/*
 * Tests NetworkGate as the point every client passes through. Each attempt reads the stored flags
 * afresh and decides a mode. Offline, awaiting-choice and fail-closed modes refuse before any
 * connection; otherwise the gate connects directly or through the SOCKS proxy, and every decision
 * is recorded in an audit log. The fixture's store, setTor and install calls change that input
 * between requests, and clients are created and released through call. Refusals are checked for
 * message, address and reported port, audit text only in debug builds, and proxy failures must
 * fail the attempt rather than fall back to a direct connection.
 */
#include "network/NetworkGate.h"

#include <gtest/gtest.h>

#include "network/HttpClient.h"
#include "network/NetworkError.h"
#include "network/WebSocketClient.h"
#include "support/network/GateFixture.h"
#include "support/network/LoopbackServer.h"
#include "support/network/RecordingSocksProxy.h"
#include "util/Log.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using test::LoopbackServer;
using test::RecordingSocksProxy;
using test::ServerReply;

class NetworkGateTest : public test::GateFixture {
 protected:
  HttpResponse get(const std::string& url, std::shared_ptr<NetworkGate> gate = nullptr) {
    // Builds one client per request under the given gate or the fixture's current one, and
    // releases it through call afterwards.
    auto client = call([&] { return std::make_shared<HttpClient>(gate ? gate : gate_); });
    HttpRequest request;
    request.url = url;
    auto response = run(client->request(request));
    call([&] { client.reset(); });
    return response;
  }
};

const auto kAnswerOk = [](const test::ServerRequest&) { return ServerReply::text("ok"); };

// Offline mode, the missing first-run choice and fail-closed must refuse before anything is
// sent: the listening server must never see a connection, whichever client asks.
TEST_F(NetworkGateTest, RefusingModesSendNothing) {
  struct Case {
    std::map<std::string, std::string> stored;
    TorState tor;
    int progress;
    std::string message;
    std::uint16_t port;  // fail-closed reports the creating gate's proxy port
  };
  // Offline wins even with Tor bootstrapped. Tor at 100% while still starting reads as a
  // disconnected circuit, and Tor chosen but disabled is fail-closed too. Offline and
  // awaiting-choice refusals report port 0.
  const Case cases[] = {
      {{}, TorState::disabled, 0, "TOR SECURITY: Awaiting user Tor choice confirmation", 0},
      {{{"qm_offline_mode_enabled", "true"}, {"qm_tor_choice_made", "true"}},
       TorState::disabled, 0, "OFFLINE MODE: Network traffic disabled manually in settings", 0},
      {{{"qm_offline_mode_enabled", "true"}, {"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "true"}},
       TorState::bootstrapped, 100, "OFFLINE MODE: Network traffic disabled manually in settings", 0},
      {{{"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "true"}},
       TorState::starting, 50, "TOR FAIL-CLOSED: Tor Bootstrapping 50%", 9150},
      {{{"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "true"}},
       TorState::starting, 100, "TOR FAIL-CLOSED: Tor Circuit Disconnected - Fail Closed", 9150},
      {{{"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "true"}},
       TorState::disabled, 0, "TOR FAIL-CLOSED: Tor Circuit Disconnected - Fail Closed", 9150},
      {{{"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "false"}},
       TorState::error, 10, "TOR FAIL-CLOSED: Tor Bootstrapping 10%", 9150},
  };
  LoopbackServer server(kAnswerOk);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    call([&] { store_->values = c.stored; });
    setTor(c.tor, c.progress);
    // Every case installs a gate with proxy port 9150, and only the fail-closed refusals report
    // it.
    install(9150);
    LogCapture log;

    auto http = call([&] { return std::make_shared<HttpClient>(gate_); });
    auto ws = call([&] { return std::make_shared<WebSocketClient>(gate_); });
    HttpRequest request;
    request.url = server.url("http");
    request.method = "POST";
    request.body = "payload";
    // Runs one attempt and expects GateRefusal with the case's message, the target address and the
    // expected port; a success fails the test.
    const auto expectRefused = [&](auto op) {
      try {
        op();
        ADD_FAILURE() << "not refused";
      } catch (const GateRefusal& refusal) {
        EXPECT_EQ(std::string(refusal.what()), c.message);
        EXPECT_EQ(refusal.address(), "127.0.0.1");
        EXPECT_EQ(refusal.port(), c.port);
      }
    };
    expectRefused([&] { run(http->request(request)); });
    expectRefused([&] { run(ws->connect(server.url("ws"), {})); });
    // The gate's own openConnection is refused the same way as the two clients.
    expectRefused([&] { run(gate_->openConnection("https", "127.0.0.1", server.port())); });
    // Three refused attempts give three BLOCKED lines in debug builds and none in release builds.
    EXPECT_EQ(log.count("[NETWORK TOUCHED] \xF0\x9F\x9A\xAB BLOCKED -> Target: 127.0.0.1:" +
                        std::to_string(server.port())),
              kDebugBuild ? 3u : 0u);
    call([&] {
      http.reset();
      ws.reset();
    });
  }
  // Across all cases no attempt reached the server.
  EXPECT_EQ(server.acceptedConnections(), 0u);
}

TEST_F(NetworkGateTest, FailClosedReportsThePortOfTheGateTheClientWasCreatedUnder) {
  chooseTor();
  setTor(TorState::starting, 50);
  // early keeps reporting the port of the gate it was made under (0) after install, while late
  // reports 9150.
  auto early = call([&] { return std::make_shared<HttpClient>(gate_); });  // under the first, direct gate
  install(9150);
  auto late = call([&] { return std::make_shared<HttpClient>(gate_); });
  HttpRequest request;
  request.url = "http://127.0.0.1:9/";
  for (const auto& [client, port] : {std::pair{early, 0}, std::pair{late, 9150}}) {
    try {
      run(client->request(request));
      ADD_FAILURE() << "not refused";
    } catch (const GateRefusal& refusal) {
      EXPECT_EQ(int(refusal.port()), port);
    }
  }
  call([&] {
    early.reset();
    late.reset();
  });
}

TEST_F(NetworkGateTest, EveryAttemptReadsTheThreeFlagsAfresh) {
  LoopbackServer server(kAnswerOk);
  chooseDirect();
  call([&] { store_->operations.clear(); });
  get(server.url("http"));
  get(server.url("http"));
  // Each attempt reads the offline, choice and Tor flags in that order, so two attempts give the
  // three reads twice and nothing is cached between them.
  const std::vector<std::string> once{"read qm_offline_mode_enabled", "read qm_tor_choice_made", "read qm_tor_enabled"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(call([&] { return store_->operations; }), twice);

  // A store that cannot be read fails the attempt; nothing is sent.
  call([&] { store_->failingKeys.insert("qm_tor_enabled"); });
  // The failing read surfaces as SecureStoreError, and the server's count stays at the two earlier
  // requests.
  EXPECT_THROW(get(server.url("http")), SecureStoreError);
  EXPECT_EQ(server.requests().size(), 2u);
}

// A secure store that stops answering must neither hang the attempt nor let it through: the
// decision has a time limit and refuses past it, and the audit says why.
TEST_F(NetworkGateTest, AStoreThatDoesNotAnswerIsRefusedWithinTheDecisionLimit) {
  LoopbackServer server(kAnswerOk);
  chooseDirect();
  call([&] { store_->hangingKeys.insert("qm_tor_choice_made"); });
  timings_.gateDecisionLimit = std::chrono::milliseconds(200);
  // A separate gate is built after the 200 ms limit is set; the hanging key blocks the second of
  // the three flag reads.
  auto gate = makeGate({});
  LogCapture log;
  auto http = call([&] { return std::make_shared<HttpClient>(gate); });
  HttpRequest request;
  request.url = server.url("http");
  const auto begin = std::chrono::steady_clock::now();
  try {
    run(http->request(request));
    ADD_FAILURE() << "not refused";
  } catch (const GateRefusal& refusal) {
    EXPECT_EQ(std::string(refusal.what()), kSettingsUnansweredRefusal);
  }
  // The refusal must come within 3 s, and nothing may reach the server.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  EXPECT_EQ(server.acceptedConnections(), 0u);
  if (kDebugBuild) EXPECT_TRUE(log.contains("NONE (Network Settings Unavailable)"));
  // The audit record keeps the same refusal text that the exception carries.
  EXPECT_EQ(call([&] { return gate->auditLog().recent().back().refusal; }), kSettingsUnansweredRefusal);
  call([&] {
    http.reset();
    gate.reset();
  });
}

TEST_F(NetworkGateTest, DirectAttemptsConnectAndAreAudited) {
  LoopbackServer server(kAnswerOk);
  chooseDirect();
  LogCapture log;
  // No public address is known here, so the audit line shows the direct placeholder.
  EXPECT_EQ(get(server.url("http", "localhost")).body, "ok");
  if (kDebugBuild) {
    EXPECT_TRUE(log.contains("[NETWORK TOUCHED] \xF0\x9F\x92\x99 DIRECT -> Target: localhost:" +
                             std::to_string(server.port()) + " | IP Exposed: DIRECT WAN ACTIVE"));
  }
}

TEST_F(NetworkGateTest, TorModeTunnelsThroughTheProxyByDomainName) {
  LoopbackServer server(kAnswerOk);
  RecordingSocksProxy proxy;
  chooseTor();
  setTor(TorState::bootstrapped, 100, proxy.port());
  install(proxy.port());
  LogCapture log;

  const HttpResponse response = get(server.url("http", "localhost", "/rest"));
  EXPECT_EQ(response.body, "ok");
  EXPECT_EQ(response.mode, GateMode::tor);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].addressType, 3);  // a domain name: the proxy resolves it
  EXPECT_EQ(proxy.requests()[0].host, "localhost");
  EXPECT_EQ(proxy.requests()[0].port, server.port());
  // The audit record of a proxied attempt names the route "tor".
  EXPECT_EQ(call([&] { return gate_->auditLog().recent().back().route(); }), "tor");
  if (kDebugBuild) {
    EXPECT_TRUE(log.contains("[NETWORK TOUCHED] \xE2\x9D\xA4\xEF\xB8\x8F TOR -> Target: localhost:" +
                             std::to_string(server.port()) + " | IP Exposed: TOR EXIT NODE ACTIVE (Tor SOCKS5)"));
  }

  // Tor switched off while the service is still bootstrapped: still through the proxy.
  chooseDirect();
  get(server.url("http", "localhost", "/rest"));
  EXPECT_EQ(proxy.requests().size(), 2u);
}

// The audit the user reads keeps the last 200 decisions in every build: what was allowed by
// which route and what was refused with which reason, oldest first.
TEST_F(NetworkGateTest, TheAuditKeepsTheLastDecisionsWithTheirRoutes) {
  LoopbackServer server(kAnswerOk);
  chooseDirect();
  get(server.url("http", "localhost"));
  setStored({{"qm_offline_mode_enabled", "true"}});
  const auto creator = call([&] { return gate_->current(); });
  // Refused decisions for ports 1 to kCapacity, all made after the one direct attempt, push that
  // attempt out of the log.
  for (std::uint16_t port = 1; port <= GateAuditLog::kCapacity; ++port) {
    EXPECT_THROW(run(gate_->decide("relay.example", port, *creator)), GateRefusal);
  }
  auto records = call([&] { return gate_->auditLog().recent(); });
  ASSERT_EQ(records.size(), GateAuditLog::kCapacity);
  EXPECT_EQ(records.front().port, 1);  // the direct attempt was the oldest and is gone
  EXPECT_EQ(records.back().port, GateAuditLog::kCapacity);
  EXPECT_EQ(records.back().route(), "refused");
  EXPECT_EQ(records.back().refusal, "OFFLINE MODE: Network traffic disabled manually in settings");

  setStored({{"qm_offline_mode_enabled", "false"}});
  get(server.url("http", "localhost"));
  records = call([&] { return gate_->auditLog().recent(); });
  EXPECT_EQ(records.back().host, "localhost");
  EXPECT_EQ(records.back().port, server.port());
  EXPECT_EQ(records.back().route(), "direct");
  EXPECT_TRUE(records.back().refusal.empty());
  EXPECT_EQ(run(gate_->modeNow()), GateMode::direct);
}

TEST_F(NetworkGateTest, ProxyFailuresFailTheAttemptWithinTheOpenLimit) {
  using Behaviour = RecordingSocksProxy::Behaviour;
  LoopbackServer server(kAnswerOk);
  chooseTor();
  struct Case {
    Behaviour behaviour;
    NetworkErrorKind kind;
  };
  // Refusal, no acceptable method and a bad reply from the proxy are proxy errors; a proxy that
  // never answers ends as timeout once the 500 ms open limit passes.
  const Case cases[] = {{Behaviour::refuse, NetworkErrorKind::proxy},
                        {Behaviour::noMethod, NetworkErrorKind::proxy},
                        {Behaviour::badReply, NetworkErrorKind::proxy},
                        {Behaviour::silent, NetworkErrorKind::timeout}};
  for (const auto& c : cases) {
    RecordingSocksProxy proxy(c.behaviour);
    setTor(TorState::bootstrapped, 100, proxy.port());
    HttpRequest request;
    request.url = server.url("http", "localhost");
    request.openLimit = std::chrono::milliseconds(500);
    auto client = call([&] { return std::make_shared<HttpClient>(gate_); });
    const auto begin = std::chrono::steady_clock::now();
    try {
      run(client->request(request));
      ADD_FAILURE() << "proxy behaviour " << int(c.behaviour) << " passed";
    } catch (const NetworkError& error) {
      EXPECT_EQ(error.kind(), c.kind) << error.what();
    }
    // Every proxy failure must end the attempt within 2 s.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    call([&] { client.reset(); });
  }
  // Nothing listens on the SOCKS port: the attempt fails, it never falls back to direct.
  std::uint16_t closedPort = 0;
  {
    RecordingSocksProxy gone;
    closedPort = gone.port();
  }
  setTor(TorState::bootstrapped, 100, closedPort);
  try {
    get(server.url("http", "localhost"));
    ADD_FAILURE() << "no proxy, yet it passed";
  } catch (const NetworkError& error) {
    EXPECT_EQ(error.kind(), NetworkErrorKind::proxy) << error.what();
  }
  // No proxy failure led to a direct connection to the target.
  EXPECT_EQ(server.acceptedConnections(), 0u);
}

}  // namespace
}  // namespace qm
