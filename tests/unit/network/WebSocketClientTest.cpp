/*
 * Drives WebSocketClient against loopback servers whose per-request reply chooses to accept,
 * refuse, stay silent, ignore or send oversized or non-HTTP bytes. The fixture calls
 * chooseDirect() and builds the client inside call. connect keeps the upgraded connection in
 * connection_ for later reads and writes. failureOf runs an operation that is expected to fail and
 * yields the NetworkErrorKind it threw. Teardown releases the connection and then the client,
 * again inside call.
 */
#include "network/WebSocketClient.h"

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "network/NetworkError.h"
#include "support/network/GateFixture.h"
#include "support/network/LoopbackServer.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ServerReply;
using test::ServerRequest;

class WebSocketClientTest : public test::GateFixture {
 protected:
  WebSocketClientTest() {
    chooseDirect();
    client_ = call([&] { return std::make_shared<WebSocketClient>(gate_); });
  }
  ~WebSocketClientTest() override {
    call([&] {
      // The connection is released before the client that produced it.
      connection_.reset();
      client_.reset();
    });
  }

  void connect(const std::string& url, HttpHeaders headers = {}, WebSocketOptions options = {}) {
    auto connection = run(client_->connect(url, std::move(headers), options));
    connection_ = std::make_shared<WebSocketConnection>(std::move(connection));
  }

  template <class T>
  NetworkErrorKind failureOf(asio::awaitable<T> op) {
    try {
      run(std::move(op));
    } catch (const NetworkError& error) {
      return error.kind();
    }
    // Reaching this line means the operation did not throw, so the test is marked failed. refused
    // is returned only so the function still yields a value.
    ADD_FAILURE() << "succeeded";
    return NetworkErrorKind::refused;
  }

  std::shared_ptr<WebSocketClient> client_;
  std::shared_ptr<WebSocketConnection> connection_;
};

// Every request is answered by accepting the upgrade. The write-then-read checks below rely on
// each message coming back unchanged.
ServerReply echo(const ServerRequest&) { return ServerReply::of(ServerReply::Action::acceptWebSocket); }

TEST_F(WebSocketClientTest, CarriesTextAndBinaryMessagesInOrder) {
  LoopbackServer server(echo);
  connect(server.url("ws", "localhost", "/realtime/v1/websocket?apikey=k&vsn=1.0.0"),
          {{"x-room-id", "room-1"}, {"x-relay-auth", "proof"}});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/realtime/v1/websocket?apikey=k&vsn=1.0.0");
  EXPECT_EQ(server.requests()[0].header("x-room-id"), "room-1");
  EXPECT_EQ(server.requests()[0].header("x-relay-auth"), "proof");

  // Writes issued together leave in call order.
  auto writes = call([&] {
    std::vector<std::future<void>> futures;
    // All twenty writes are started within one call, before any of them completes. Reading back
    // "message 0" through "message 19" then shows they left in the order they were issued.
    for (int i = 0; i < 20; ++i) {
      futures.push_back(asio::co_spawn(executor(), connection_->writeText("message " + std::to_string(i)),
                                       asio::use_future));
    }
    return futures;
  });
  // Every write is awaited before the reads start, so the check concerns ordering and not timing.
  for (auto& write : writes) write.get();
  for (int i = 0; i < 20; ++i) {
    const WebSocketMessage message = run(connection_->read());
    EXPECT_FALSE(message.binary);
    EXPECT_EQ(message.data, "message " + std::to_string(i));
  }
  // The payload holds a NUL and 0xff, so the binary path must keep embedded zeros and high bytes
  // intact.
  const std::string bytes{'\0', '\x01', '\xff'};
  run(connection_->writeBinary(bytes));
  const WebSocketMessage binary = run(connection_->read());
  EXPECT_TRUE(binary.binary);
  EXPECT_EQ(binary.data, bytes);

  run(connection_->close(1s));
  EXPECT_FALSE(call([&] { return connection_->isOpen(); }));
}

TEST_F(WebSocketClientTest, RefusedUpgradeCarriesItsStatus) {
  LoopbackServer server([](const ServerRequest&) { return ServerReply::text(R"({"error":"bad key"})", 401); });
  try {
    connect(server.url("ws"));
    ADD_FAILURE() << "upgrade accepted";
  } catch (const WebSocketRejected& rejected) {
    EXPECT_EQ(rejected.status(), 401);
  }
}

TEST_F(WebSocketClientTest, FaultsEndWithinTheirLimits) {
  LoopbackServer silentHandshake([](const ServerRequest&) { return ServerReply::of(ServerReply::Action::silent); });
  LoopbackServer ignoring([](const ServerRequest&) {
    return ServerReply::of(ServerReply::Action::acceptWebSocketThenIgnore);
  });
  LoopbackServer oversized([](const ServerRequest&) {
    ServerReply reply = ServerReply::of(ServerReply::Action::acceptWebSocket);
    reply.body = std::string(2048, 'x');
    return reply;
  });
  LoopbackServer notHttp([](const ServerRequest&) { return ServerReply::rawBytes("garbage\r\n\r\n"); });

  WebSocketOptions quick;
  quick.handshakeLimit = 300ms;
  quick.idleLimit = 400ms;
  quick.maxMessageBytes = 1024;

  auto begin = std::chrono::steady_clock::now();
  // The silent server never answers the upgrade, so the 300 ms handshakeLimit ends the attempt as
  // a timeout, well inside the 2 s bound checked next.
  EXPECT_EQ(failureOf(client_->connect(silentHandshake.url("ws"), {}, quick)), NetworkErrorKind::timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);

  // The reply ends its header block but carries no HTTP status line, so it fails as malformed
  // rather than waiting out the handshake limit.
  EXPECT_EQ(failureOf(client_->connect(notHttp.url("ws"), {}, quick)), NetworkErrorKind::malformed);

  // A peer that stops answering, even our keep-alive pings, is given up after the idle limit.
  connect(ignoring.url("ws"), {}, quick);
  begin = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf(connection_->read()), NetworkErrorKind::timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);

  connect(oversized.url("ws"), {}, quick);
  // After accepting, this server sends a 2048-byte body, twice the 1024-byte maxMessageBytes, so
  // the read fails as tooLarge.
  EXPECT_EQ(failureOf(connection_->read()), NetworkErrorKind::tooLarge);
}

TEST_F(WebSocketClientTest, DroppingTheConnectionReleasesAWaitingRead) {
  LoopbackServer server(echo);
  connect(server.url("ws"));
  auto pending = call([&] { return asio::co_spawn(executor(), connection_->read(), asio::use_future); });
  call([] {});  // queued behind the read's start: the read is waiting for a message now
  // The fixture's handle is dropped while the read is suspended. The read must then end in an
  // exception within 2 s instead of leaving its future pending.
  call([&] { connection_.reset(); });
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  EXPECT_ANY_THROW(pending.get());
}

TEST_F(WebSocketClientTest, OneReadAtATime) {
  LoopbackServer server(echo);
  connect(server.url("ws"));
  auto pending = call([&] { return asio::co_spawn(executor(), connection_->read(), asio::use_future); });
  call([] {});  // queued behind the read's start: the read is waiting for a message now
  // A second read started while the first is waiting throws logic_error at once. The first read
  // stays live and receives the next message, "done".
  EXPECT_THROW(run(connection_->read()), std::logic_error);
  run(connection_->writeText("done"));
  EXPECT_EQ(pending.get().data, "done");
}

TEST_F(WebSocketClientTest, UpgradeHeadersBelongToTheClient) {
  LoopbackServer server(echo);
  for (const char* name : {"Host", "Upgrade", "Connection", "Sec-WebSocket-Key", "Sec-WebSocket-Version"}) {
    // Each header the client writes for itself is refused with invalid_argument. A value carrying
    // CR LF and an http URL are refused too. acceptedConnections of 0 shows none of these attempts
    // reached the server.
    EXPECT_THROW(connect(server.url("ws"), {{name, "x"}}), std::invalid_argument) << name;
  }
  EXPECT_THROW(connect(server.url("ws"), {{"x-room-id", "a\r\nb: c"}}), std::invalid_argument);
  EXPECT_THROW(connect(server.url("http")), std::invalid_argument);
  EXPECT_EQ(server.acceptedConnections(), 0u);
}

}  // namespace
}  // namespace qm
