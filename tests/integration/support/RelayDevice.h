// One installation's transport for integration tests: its own secure store (network choice
// made: direct), gate, HTTP and WebSocket clients, relay client, crypto and SyncService, talking
// to the relay that scripts/with-relay started (QUILLMERE_RELAY_URL and friends). Create and
// destroy it on the core loop.
#pragma once

#include <memory>
#include <vector>

#include "crypto/CryptoService.h"
#include "network/HttpClient.h"
#include "network/NetworkGate.h"
#include "network/TorStatus.h"
#include "network/WebSocketClient.h"
#include "relay/RelayClient.h"
#include "relay/SyncService.h"
#include "support/FakeSecureStore.h"
#include "util/WorkerPool.h"

namespace qm::test {

struct RelayDevice {
  struct Options {
    Timings timings{};
    // Replaces the relay address of the environment (e.g. a host name instead of 127.0.0.1).
    std::optional<std::string> relayUrl;
    // Routes everything through a SOCKS proxy on this loopback port, as with Tor bootstrapped.
    std::optional<std::uint16_t> torSocksPort;
    // A certificate authority (PEM) trusted besides the system's, for a relay behind test TLS.
    std::optional<std::string> trustedAuthorityPem;
  };
  explicit RelayDevice(boost::asio::any_io_executor executor, Timings timings = {});
  RelayDevice(boost::asio::any_io_executor executor, Options options);
  ~RelayDevice();

  std::shared_ptr<FakeSecureStore> store = std::make_shared<FakeSecureStore>();
  std::shared_ptr<TorStatus> tor = std::make_shared<TorStatus>();
  std::shared_ptr<NetworkGate> gate;
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<WebSocketClient> webSockets;
  std::shared_ptr<RelayClient> relay;
  WorkerPool workers{2};
  std::unique_ptr<CryptoService> crypto;
  std::unique_ptr<SyncService> sync;

  // Everything the device's feeds delivered, in order.
  std::vector<nlohmann::json> incoming;
  std::vector<SyncConnectionState> states;
  std::vector<RelayErrorItem> errors;

 private:
  Subscription incomingSubscription_, stateSubscription_, errorSubscription_;
};

// The relay's database as the tests see it (psql); empty when not run under scripts/with-relay.
std::string relayDatabase();
// The loopback port of the relay that scripts/with-relay started.
std::uint16_t relayPort();
// Runs one SQL statement on the relay's database; throws when it fails.
void relaySql(const std::string& statement);
// Runs one query on the relay's database and returns its rows as psql prints them unaligned:
// one line per row, columns separated by "|", no header. Throws when it fails.
std::string relayQuery(const std::string& query);

}  // namespace qm::test
