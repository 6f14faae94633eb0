#include "app/AppEnvironment.h"

#include <cstdio>
#include <cstdlib>

#include "network/HttpClient.h"
#include "network/LinuxConnectivityMonitor.h"
#include "network/NetworkGate.h"
#include "network/WebSocketClient.h"

namespace qm {

void endProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

void provideProcessObjects(AppEnvironment& environment) {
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
  if (!environment.networkTime) {
    environment.networkTime = std::make_shared<NetworkTimeService>(*environment.clock, environment.timings);
  }
  if (!environment.connectivity) {
    environment.connectivity = std::make_shared<LinuxConnectivityMonitor>(environment.coreLoop);
  }
}

}  // namespace qm
