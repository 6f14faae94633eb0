// Plain HTTP and WebSocket traffic through a real SOCKS5 server (microsocks) standing in for the
// Tor client's SOCKS port.
#include <gtest/gtest.h>

#include "network/HttpClient.h"
#include "network/WebSocketClient.h"
#include "support/network/GateFixture.h"
#include "support/network/LoopbackServer.h"
#include "support/network/MicrosocksProcess.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ServerReply;
using test::ServerRequest;

class TorTunnelTest : public test::GateFixture {};

TEST_F(TorTunnelTest, HttpAndWebSocketTravelThroughARealSocksServer) {
  test::MicrosocksProcess microsocks;
  LoopbackServer server([](const ServerRequest& request) {
    if (request.webSocketUpgrade) return ServerReply::of(ServerReply::Action::acceptWebSocket);
    return ServerReply::text("through");
  });
  chooseTor();
  setTor(TorState::bootstrapped, 100, microsocks.port());
  install(microsocks.port());

  auto http = call([&] { return std::make_shared<HttpClient>(gate_); });
  HttpRequest request;
  request.url = server.url("http", "localhost", "/rest/v1/rpc/check_room_access");
  for (int i = 0; i < 3; ++i) {
    const HttpResponse response = run(http->request(request));
    EXPECT_EQ(response.body, "through");
    EXPECT_EQ(response.mode, GateMode::tor);
  }
  EXPECT_EQ(server.acceptedConnections(), 1u);  // kept alive through the tunnel

  auto ws = call([&] { return std::make_shared<WebSocketClient>(gate_); });
  auto connection = std::make_shared<WebSocketConnection>(run(ws->connect(server.url("ws", "localhost"), {})));
  EXPECT_EQ(call([&] { return connection->mode(); }), GateMode::tor);
  run(connection->writeText(R"({"event":"phx_join"})"));
  EXPECT_EQ(run(connection->read()).data, R"({"event":"phx_join"})");
  run(connection->close(1s));

  // A SOCKS port where nothing listens fails the traffic; it never falls back to direct.
  call([&] { http->closeIdleConnections(); });
  const std::size_t before = server.acceptedConnections();
  setTor(TorState::bootstrapped, 100, 1);
  EXPECT_ANY_THROW(run(http->request(request)));
  EXPECT_EQ(server.acceptedConnections(), before);
  call([&] {
    connection.reset();
    ws.reset();
    http.reset();
  });
}

}  // namespace
}  // namespace qm
