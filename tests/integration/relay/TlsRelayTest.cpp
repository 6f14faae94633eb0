// The relay behind a TLS front with a certificate from a test authority: HTTPS and WSS work when
// the certificate names the host the client asked for, and nothing is sent when it does not.
#include <gtest/gtest.h>

#include "network/NetworkError.h"
#include "support/RelayFixture.h"
#include "support/network/TestCertificates.h"
#include "support/network/TlsFrontProcess.h"
#include "util/Uuid.h"

namespace qm {
namespace {

using test::RelayDevice;

class TlsRelayTest : public test::RelayFixture {
 protected:
  RelayDevice& deviceBehind(const test::TlsFrontProcess& front) {
    RelayDevice::Options options;
    options.relayUrl = "https://localhost:" + std::to_string(front.port());
    options.trustedAuthorityPem = authority_.certificatePem();
    return addDevice(options);
  }

  test::TestAuthority authority_{"Relay test authority"};
};

TEST_F(TlsRelayTest, HttpsAndWssWorkForTheRightName) {
  test::TlsFrontProcess front(authority_.issue({"localhost"}), test::relayPort());
  RelayDevice& host = deviceBehind(front);

  run(host.relay->ensureSignIn());
  const std::string room = newUuidV4();
  const std::string secret = "tls-secret-" + newUuidV4();
  run(host.sync->publishRoom(room, secret));
  EXPECT_EQ(run(host.sync->checkAccess(room, std::nullopt, secret)), "alone");
  EXPECT_TRUE(run(host.sync->connect(room, host.store->values.at("device_id"), std::nullopt, secret)))
      << "the realtime socket over wss";
}

TEST_F(TlsRelayTest, ACertificateForAnotherNameIsRefused) {
  test::TlsFrontProcess front(authority_.issue({"relay.test"}), test::relayPort());
  RelayDevice& host = deviceBehind(front);

  try {
    run(host.relay->ensureSignIn());
    ADD_FAILURE() << "signed in over a certificate for another host";
  } catch (const NetworkError& error) {
    EXPECT_EQ(error.kind(), NetworkErrorKind::tls) << error.what();
  }
  EXPECT_FALSE(call([&] { return host.relay->signedIn(); }));
  // Without a room secret the channel goes straight to the realtime socket, over wss.
  bool opened = true;
  try {
    opened = run(host.sync->connect(newUuidV4(), host.store->values.at("device_id"), std::nullopt, std::nullopt));
  } catch (const std::exception& error) {
    opened = false;
    EXPECT_NE(std::string(error.what()).find("certificate verify failed"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(opened) << "nor does the realtime socket open";
}

}  // namespace
}  // namespace qm
