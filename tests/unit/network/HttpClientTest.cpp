/*
 * Tests HttpClient against local servers under a gate set to direct access. It covers request and
 * response round trips, reuse of kept-alive connections and when they must be dropped, and errors
 * for faulty or silent servers. It also covers refusing request fields that could alter the
 * request on the wire, and cleanup after abandoned requests. The fixture makes the gate's choice
 * before building one shared client, which it releases through call on teardown; get and failureOf
 * wrap single requests, the latter returning the NetworkError kind. Several tests install a gate
 * or change stored flags mid-test to check that old connections are not carried across a mode
 * change.
 */
#include "network/HttpClient.h"

#include <gtest/gtest.h>

#include "network/NetworkError.h"
#include "network/NetworkGate.h"
#include "support/network/GateFixture.h"
#include "support/network/LoopbackServer.h"
#include "support/network/RecordingSocksProxy.h"
#include "util/WithTimeout.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::RecordingSocksProxy;
using test::ServerReply;
using test::ServerRequest;

class HttpClientTest : public test::GateFixture {
 protected:
  HttpClientTest() {
    chooseDirect();
    // The client is created through call, as gate-bound objects are throughout these tests.
    client_ = call([&] { return std::make_shared<HttpClient>(gate_); });
  }
  ~HttpClientTest() override {
    call([&] { client_.reset(); });
  }

  HttpResponse get(const std::string& url, std::string method = "GET") {
    HttpRequest request;
    request.url = url;
    request.method = std::move(method);
    return run(client_->request(request));
  }

  NetworkErrorKind failureOf(HttpRequest request) {
    try {
      run(client_->request(std::move(request)));
    } catch (const NetworkError& error) {
      return error.kind();
    }
    // Reaching this point fails the test, since every caller of failureOf expects an error.
    ADD_FAILURE() << "request succeeded";
    return NetworkErrorKind::refused;
  }

  std::shared_ptr<HttpClient> client_;
};

const auto kOk = [](const ServerRequest&) { return ServerReply::text("ok"); };

TEST_F(HttpClientTest, SendsTheRequestAndReadsTheWholeResponse) {
  LoopbackServer server([](const ServerRequest&) {
    // A 100000-byte body with status 201 checks that the whole body is read, not just one read's
    // worth.
    ServerReply reply = ServerReply::text(std::string(100000, 'x'), 201);
    reply.headers = {{"Content-Type", "application/json"}, {"X-Ratelimit", "5"}};
    return reply;
  });
  HttpRequest request;
  request.method = "POST";
  request.url = server.url("http", "127.0.0.1", "/rest/v1/rpc/publish_room?select=*");
  request.headers = {{"apikey", "key"}, {"Content-Type", "application/json"}, {"x-room-id", "r1"}};
  request.body = R"({"p_room":"r1"})";
  const HttpResponse response = run(client_->request(request));

  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body.size(), 100000u);
  // Set as "X-Ratelimit" and read as "x-ratelimit": header lookup ignores case.
  EXPECT_EQ(response.header("x-ratelimit"), "5");
  EXPECT_EQ(response.mode, GateMode::direct);
  ASSERT_EQ(server.requests().size(), 1u);
  const ServerRequest seen = server.requests()[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/rest/v1/rpc/publish_room?select=*");
  EXPECT_EQ(seen.body, R"({"p_room":"r1"})");
  // The client writes the Host header itself from the URL, port included.
  EXPECT_EQ(seen.header("host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(seen.header("apikey"), "key");
  EXPECT_EQ(seen.header("x-room-id"), "r1");
}

TEST_F(HttpClientTest, KeepsConnectionsAliveUntilAGateIsInstalled) {
  LoopbackServer server(kOk);
  for (int i = 0; i < 3; ++i) get(server.url("http"));
  // Three requests over one accepted connection show it was kept alive and reused, leaving one
  // idle afterwards.
  EXPECT_EQ(server.acceptedConnections(), 1u);
  EXPECT_EQ(call([&] { return client_->idleConnections(); }), 1u);

  // Installing a gate drops every idle connection, so the next request has to open a second one.
  install(0);
  EXPECT_EQ(call([&] { return client_->idleConnections(); }), 0u);
  get(server.url("http"));
  EXPECT_EQ(server.acceptedConnections(), 2u);
}

// After switching from direct to Tor no request may travel over a connection opened before the
// switch — whether the switch installed a gate or (between a flag write and the installation)
// only the stored flags and the Tor state changed.
TEST_F(HttpClientTest, NoRequestTravelsOverAConnectionOpenedBeforeSwitchingToTor) {
  for (const bool installGate : {true, false}) {
    SCOPED_TRACE(installGate ? "gate installed" : "flags only");
    LoopbackServer server(kOk);
    RecordingSocksProxy proxy;
    chooseDirect();
    // Each pass starts direct with Tor off, and its first two requests share one kept-alive
    // connection.
    setTor(TorState::disabled, 0);
    get(server.url("http", "localhost"));
    get(server.url("http", "localhost"));
    ASSERT_EQ(server.acceptedConnections(), 1u);

    chooseTor();
    // Tor is bootstrapped on the proxy's port; in the flags-only pass no gate is installed, so the
    // client must notice the change from the flags and Tor state alone.
    setTor(TorState::bootstrapped, 100, proxy.port());
    if (installGate) install(proxy.port());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get(server.url("http", "localhost")).mode, GateMode::tor);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    // Requests 0 and 1 ran on connection 0; each of requests 2 to 4 must be on a later connection.
    for (std::size_t i = 2; i < requests.size(); ++i) EXPECT_NE(requests[i].connection, 0u) << "request " << i;
    // Every connection after the first came through the proxy: three server connections, for
    // example, mean two proxy connections.
    EXPECT_EQ(proxy.connections(), server.acceptedConnections() - 1);
    EXPECT_GE(proxy.connections(), 1u);
  }
}

TEST_F(HttpClientTest, OfflineModeStopsRequestsOnKeptAliveConnections) {
  LoopbackServer server(kOk);
  get(server.url("http"));
  setStored({{"qm_offline_mode_enabled", "true"}});
  // The connection from the first request is still idle, yet the refusal comes before it is used,
  // so the server sees only one request.
  EXPECT_THROW(get(server.url("http")), GateRefusal);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, FaultyRepliesBecomeErrors) {
  struct Case {
    const char* name;
    ServerReply reply;
    std::size_t maxBody;
    NetworkErrorKind kind;
  };
  // A 20000-byte header line makes the head too large whatever body limit is set.
  const std::string bigHeader = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(20000, 'a') + "\r\nContent-Length: 0\r\n\r\n";
  const Case cases[] = {
      {"not HTTP", ServerReply::rawBytes("SSH-2.0-OpenSSH\r\n\r\n"), 1000, NetworkErrorKind::malformed},
      {"bad length", ServerReply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n"), 1000,
       NetworkErrorKind::malformed},
      {"truncated body", ServerReply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"), 1000,
       NetworkErrorKind::closed},
      {"truncated head", ServerReply::rawBytes("HTTP/1.1 200 OK\r\nContent-Len"), 1000, NetworkErrorKind::closed},
      {"hang up", ServerReply::of(ServerReply::Action::hangUp), 1000, NetworkErrorKind::closed},
      {"body over the limit", ServerReply::text(std::string(1001, 'x')), 1000, NetworkErrorKind::tooLarge},
      {"chunked body over the limit",
       ServerReply::rawBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'x') +
                             "\r\n0\r\n\r\n"),
       1000, NetworkErrorKind::tooLarge},
      {"head over the limit", ServerReply::rawBytes(bigHeader), 1000, NetworkErrorKind::tooLarge},
  };
  // Each case gets its own server. With maxBody at 1000 bytes, a 1001-byte body and a chunk of hex
  // 400 = 1024 bytes both exceed it. An unreadable head is malformed, while a stream that ends
  // early is closed.
  for (const auto& c : cases) {
    LoopbackServer server([&](const ServerRequest&) { return c.reply; });
    HttpRequest request;
    request.url = server.url("http");
    request.maxBodyBytes = c.maxBody;
    EXPECT_EQ(failureOf(request), c.kind) << c.name;
  }
}

TEST_F(HttpClientTest, SilentServersFailWithinTheirLimits) {
  // Accepts and reads the request, never answers.
  LoopbackServer silent([](const ServerRequest&) { return ServerReply::of(ServerReply::Action::silent); });
  // Accepts the TCP connection, never even completes TLS.
  LoopbackServer mute(kOk, {.tls = std::nullopt, .acceptOnly = true});
  struct Case {
    std::string url;
    NetworkErrorKind kind;
  };
  // A silent HTTP server and a TLS handshake that never completes must both end as timeout.
  for (const auto& c : {Case{silent.url("http"), NetworkErrorKind::timeout},
                        Case{mute.url("https", "localhost"), NetworkErrorKind::timeout}}) {
    HttpRequest request;
    request.url = c.url;
    request.openLimit = 300ms;
    request.responseLimit = 300ms;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf(request), c.kind) << c.url;
    const auto took = std::chrono::steady_clock::now() - begin;
    // With both limits at 300 ms, the elapsed time must land between 250 ms and 2 s, showing the
    // limits ended the wait.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
  }
}

TEST_F(HttpClientTest, RefusesToSendWhatCouldChangeTheRequest) {
  LoopbackServer server(kOk);
  // Rejects a CRLF in a value, a name with a space, an empty name, and the Host, Content-Length
  // and Transfer-Encoding headers, which the client sets itself.
  const HttpHeaders badHeaders[] = {
      {{"x-room-id", "r1\r\nX-Injected: 1"}}, {{"Bad Name", "v"}}, {{"", "v"}},
      {{"Host", "elsewhere"}},               {{"Content-Length", "0"}}, {{"Transfer-Encoding", "chunked"}},
  };
  for (const auto& headers : badHeaders) {
    HttpRequest request;
    request.url = server.url("http");
    request.headers = headers;
    EXPECT_THROW(run(client_->request(request)), std::invalid_argument) << headers[0].first;
  }
  HttpRequest badMethod;
  badMethod.url = server.url("http");
  // A method carrying a request line and a CRLF is rejected too, as is a ws URL.
  badMethod.method = "GET /x HTTP/1.1\r\n";
  EXPECT_THROW(run(client_->request(badMethod)), std::invalid_argument);
  HttpRequest wsUrl;
  wsUrl.url = server.url("ws");
  EXPECT_THROW(run(client_->request(wsUrl)), std::invalid_argument);
  // Every rejection happened before any connection was opened.
  EXPECT_EQ(server.acceptedConnections(), 0u);
}

TEST_F(HttpClientTest, KeptAliveConnectionsClosedByTheServerAreNotUsed) {
  // Promises keep-alive, then closes: the next request notices before sending.
  LoopbackServer closing([](const ServerRequest&) {
    ServerReply reply = ServerReply::text("ok");
    reply.closeAfterwards = true;
    return reply;
  });
  get(closing.url("http"));
  // Waiting until the server has closed its side ensures the idle connection is stale before the
  // second request.
  ASSERT_TRUE(eventually([&] { return closing.closedConnections() == 1; }));
  EXPECT_EQ(get(closing.url("http")).body, "ok");
  // The second request found the idle connection closed and opened a new one.
  EXPECT_EQ(closing.acceptedConnections(), 2u);

  // Closes as the second request arrives on a connection: an idempotent request is repeated once
  // on a new connection, a POST is not (the server may have acted on it).
  LoopbackServer racing([](const ServerRequest& request) {
    return request.indexOnConnection == 0 ? ServerReply::text("ok") : ServerReply::of(ServerReply::Action::hangUp);
  });
  get(racing.url("http"));
  // The GET met a hang-up on the reused connection and was repeated once on a new one.
  EXPECT_EQ(get(racing.url("http")).body, "ok");
  EXPECT_EQ(racing.acceptedConnections(), 2u);
  HttpRequest post;
  post.method = "POST";
  post.url = racing.url("http");
  // The POST meets the same hang-up but is not repeated, so it fails as closed.
  EXPECT_EQ(failureOf(post), NetworkErrorKind::closed);
}

TEST_F(HttpClientTest, AbandonedRequestsLeaveNothingBehind) {
  LoopbackServer silent([](const ServerRequest&) { return ServerReply::of(ServerReply::Action::silent); });
  HttpRequest request;
  request.url = silent.url("http");
  const auto begin = std::chrono::steady_clock::now();
  // withTimeout abandons the request after 100 ms, and the throw must come well within a second.
  EXPECT_THROW(run(withTimeout(client_->request(request), 100ms)), TimeoutError);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
  // The abandoned connection is not put back among the idle ones.
  EXPECT_EQ(call([&] { return client_->idleConnections(); }), 0u);
}

}  // namespace
}  // namespace qm
