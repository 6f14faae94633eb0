// What the platform hands to the application core: the core loop, the folders, the secure
// store, the durations and the wall clock. Built once by the front end (desktop app, CLI,
// tests); a plain value holding shared handles.
#pragma once

#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "network/NetworkGate.h"
#include "network/ConnectivityMonitor.h"
#include "network/TorStatus.h"
#include "network/tor/TorService.h"
#include "platform/Paths.h"
#include "relay/NetworkTimeService.h"
#include "relay/RelayClient.h"
#include "settings/SecureStore.h"
#include "util/Clock.h"
#include "util/Timings.h"

namespace qm {

// Flushes the standard streams and ends the process at once with `code`, without running static
// destructors while other threads are still working. Any thread.
[[noreturn]] void endProcess(int code);

struct AppEnvironment {
  boost::asio::any_io_executor coreLoop;
  Paths paths;
  std::shared_ptr<SecureStore> secureStore;
  Timings timings{};
  const Clock* clock = &SystemClock::instance();
  // The process's network gate; startApplication creates it and installs the first gate.
  std::shared_ptr<NetworkGate> gate{};
  // Process-wide objects that exist before the container (startApplication makes them): the Tor
  // state the gate and the channel follow, the relay client with its sign-in, the Tor service
  // that writes the Tor state, the relay clock and the operating system's view of connectivity.
  std::shared_ptr<TorStatus> tor{};
  std::shared_ptr<RelayClient> relay{};
  std::shared_ptr<TorService> torService{};
  std::shared_ptr<NetworkTimeService> networkTime{};
  std::shared_ptr<ConnectivityMonitor> connectivity{};
  // Ends the process with a code; the power wipe's last step. A front end that must tidy up
  // first, or a test, puts its own here.
  std::function<void(int)> exitProcess = endProcess;
};

// Creates what the environment lacks of the process-wide objects: the Tor state, the gate (with
// a direct gate installed), the relay client, the Tor service (over this platform's Tor client),
// the relay clock and the connectivity monitor.
// Nothing that exists is replaced. On the core loop.
void provideProcessObjects(AppEnvironment& environment);

}  // namespace qm
