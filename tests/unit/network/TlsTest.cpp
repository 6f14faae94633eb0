// TLS over direct connections and over the Tor tunnel: the certificate must chain to a trusted
// authority and name the host the client asked for.
#include <gtest/gtest.h>

#include "network/HttpClient.h"
#include "network/NetworkError.h"
#include "network/TlsTrust.h"
#include "network/WebSocketClient.h"
#include "support/network/GateFixture.h"
#include "support/network/LoopbackServer.h"
#include "support/network/MicrosocksProcess.h"
#include "support/network/TestCertificates.h"

namespace qm {
namespace {

using test::LoopbackServer;
using test::ServerReply;
using test::ServerRequest;
using test::TestAuthority;
using test::TestIdentity;

// WebSocket upgrades are accepted, and every other request gets the fixed body that outcome checks
// for.
ServerReply answer(const ServerRequest& request) {
  if (request.webSocketUpgrade) return ServerReply::of(ServerReply::Action::acceptWebSocket);
  return ServerReply::text("secret-free hello");
}

// The test authority is added to the trust store before any gate traffic, and direct mode is
// chosen, so each test starts without the tunnel unless it opts in.
class TlsTest : public test::GateFixture {
 protected:
  TlsTest() : authority_("QuillMere test authority") {
    call([&] { trust_->addAuthority(authority_.certificatePem()); });
    chooseDirect();
  }

  // Empty text when the exchange worked, else the kind of error.
  std::string outcome(const std::string& url) {
    // Both branches sit inside one try, so a NetworkError from connect, read, write or request
    // turns into its kind name, for example "tls" for a rejected certificate.
    try {
      if (url.starts_with("wss")) {
        // Clients are created and released inside call, like every other touch of gate_ in these
        // fixtures.
        auto client = call([&] { return std::make_shared<WebSocketClient>(gate_); });
        auto connection = std::make_shared<WebSocketConnection>(run(client->connect(url, {})));
        run(connection->writeText("ping"));
        const auto echoed = run(connection->read());
        call([&] {
          connection.reset();
          client.reset();
        });
        return echoed.data == "ping" ? "" : "bad echo";
      }
      auto client = call([&] { return std::make_shared<HttpClient>(gate_); });
      HttpRequest request;
      request.url = url;
      const auto response = run(client->request(request));
      call([&] { client.reset(); });
      return response.body == "secret-free hello" ? "" : "bad body";
    } catch (const NetworkError& error) {
      return std::string(toString(error.kind()));
    }
  }

  TestAuthority authority_;
};

// A certificate must chain to the added authority and name the host asked for: an address host
// needs that address listed, since "localhost" alone fails for 127.0.0.1. Each case runs over both
// https and wss against a fresh server.
TEST_F(TlsTest, VerifiesTheChainAndTheHostName) {
  TestAuthority stranger("Some other authority");
  struct Case {
    const char* name;
    TestIdentity identity;
    std::string host;
    std::string expected;
  };
  const Case cases[] = {
      {"right name", authority_.issue({"localhost"}), "localhost", ""},
      {"address in the certificate", authority_.issue({"localhost"}, {"127.0.0.1"}), "127.0.0.1", ""},
      {"wrong name", authority_.issue({"relay.test"}), "localhost", "tls"},
      {"name only, address asked", authority_.issue({"localhost"}), "127.0.0.1", "tls"},
      {"untrusted authority", stranger.issue({"localhost"}), "localhost", "tls"},
  };
  for (const auto& c : cases) {
    LoopbackServer server(answer, {.tls = c.identity, .acceptOnly = false});
    EXPECT_EQ(outcome(server.url("https", c.host)), c.expected) << "https, " << c.name;
    EXPECT_EQ(outcome(server.url("wss", c.host)), c.expected) << "wss, " << c.name;
  }
}

// A fresh TlsTrust has no added authority, and the gate is rebuilt around it, so only the system
// store is left to judge the certificate and it fails with "tls".
TEST_F(TlsTest, TheSystemStoreAloneDoesNotTrustTheTestAuthority) {
  trust_ = std::make_shared<TlsTrust>();
  call([&] { gate_.reset(); });
  gate_ = makeGate({});
  LoopbackServer server(answer, {.tls = authority_.issue({"localhost"}), .acceptOnly = false});
  EXPECT_EQ(outcome(server.url("https", "localhost")), "tls");
}

// Traffic goes through a real SOCKS server, yet the certificate is still checked against the
// requested host, so the wrong-name server fails on both protocols.
TEST_F(TlsTest, VerificationHoldsThroughTheTorTunnel) {
  test::MicrosocksProcess microsocks;
  chooseTor();
  setTor(TorState::bootstrapped, 100, microsocks.port());
  install(microsocks.port());
  LoopbackServer right(answer, {.tls = authority_.issue({"localhost"}), .acceptOnly = false});
  LoopbackServer wrong(answer, {.tls = authority_.issue({"relay.test"}), .acceptOnly = false});
  EXPECT_EQ(outcome(right.url("https", "localhost")), "");
  EXPECT_EQ(outcome(right.url("wss", "localhost")), "");
  EXPECT_EQ(outcome(wrong.url("https", "localhost")), "tls");
  EXPECT_EQ(outcome(wrong.url("wss", "localhost")), "tls");
}

// Correct PEM framing around a body that is not base64 is still rejected with invalid_argument.
TEST(TlsTrustTest, RejectsWhatIsNotACertificate) {
  TlsTrust trust;
  EXPECT_THROW(trust.addAuthority("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n"),
               std::invalid_argument);
}

}  // namespace
}  // namespace qm
