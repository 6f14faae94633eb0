// What the platform hands to the application core: the core loop, the folders, the secure
// store, the durations and the wall clock. Built once by the front end (desktop app, CLI,
// tests); a plain value holding shared handles.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "network/NetworkGate.h"
#include "platform/Paths.h"
#include "settings/SecureStore.h"
#include "util/Clock.h"
#include "util/Timings.h"

namespace qm {

struct AppEnvironment {
  boost::asio::any_io_executor coreLoop;
  Paths paths;
  std::shared_ptr<SecureStore> secureStore;
  Timings timings{};
  const Clock* clock = &SystemClock::instance();
  // The process's network gate; startApplication creates it and installs the first gate.
  std::shared_ptr<NetworkGate> gate{};
};

}  // namespace qm
