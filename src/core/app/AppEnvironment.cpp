/*
 * Fills an environment with the process-wide objects it still lacks, in dependency order, and
 * offers endProcess for ending at once. The Tor state comes first because the gate and the Tor
 * service both read it; the gate comes before the relay client, whose HTTP and WebSocket clients
 * are built over it. The Tor service gets the Tor state, the gate, the secure store and a callback
 * that signs in to the relay through a weak handle. The relay clock and the connectivity monitor
 * come last, and every object already set is kept as it is.
 */
#include "app/AppEnvironment.h"

#include <cstdio>
#include <cstdlib>

#include "network/AddressEcho.h"
#include "network/HttpClient.h"
#include "network/LinuxConnectivityMonitor.h"
#include "network/NetworkGate.h"
#include "network/WebSocketClient.h"
#include "network/tor/PlatformTorClient.h"

namespace qm {
namespace {

// Holds the relay client only weakly: the Tor service outlives nothing it does not own.
boost::asio::awaitable<void> ensureRelaySession(std::weak_ptr<RelayClient> weak) {
  // When the relay client is gone, the coroutine finishes without doing anything.
  if (auto relay = weak.lock()) co_await relay->ensureSignIn();
}

}  // namespace

void endProcess(int code) {
  // _Exit skips atexit handlers and static destructors and need not flush stdio, so every output
  // stream is flushed first.
  std::fflush(nullptr);
  std::_Exit(code);
}

void provideProcessObjects(AppEnvironment& environment) {
  // Made first: the gate and the Tor service below both take this shared state.
  if (!environment.tor) environment.tor = std::make_shared<TorStatus>();
  if (!environment.gate) {
    environment.gate = NetworkGate::create({environment.secureStore, environment.tor, std::make_shared<TlsTrust>(),
                                            environment.timings, addressEchoUrlsFromEnvironment()});
    environment.gate->install(0);
  }
  if (!environment.relay) {
    environment.relay = std::make_shared<RelayClient>(
        RelayConfig::fromBuildAndEnvironment(), std::make_shared<HttpClient>(environment.gate),
        std::make_shared<WebSocketClient>(environment.gate), environment.secureStore, *environment.clock);
  }
  if (!environment.torService) {
    TorService::Setup setup;
    setup.executor = environment.coreLoop;
    setup.status = environment.tor;
    setup.gate = environment.gate;
    setup.secureStore = environment.secureStore;
    setup.client = makePlatformTorClient(environment.coreLoop, environment.paths.torStateFolder(),
                                         environment.paths.torCacheFolder(), environment.timings);
    setup.exitEchoUrls = exitAddressEchoUrlsFromEnvironment();
    // Held weakly, so the Tor service's callback does not keep the relay client alive.
    std::weak_ptr<RelayClient> relay = environment.relay;
    setup.ensureRelaySession = [relay] { return ensureRelaySession(relay); };
    setup.timings = environment.timings;
    environment.torService = TorService::create(std::move(setup));
  }
  if (!environment.networkTime) {
    environment.networkTime = std::make_shared<NetworkTimeService>(*environment.clock, environment.timings);
  }
  if (!environment.connectivity) {
    environment.connectivity = std::make_shared<LinuxConnectivityMonitor>(environment.coreLoop);
  }
}

}  // namespace qm
