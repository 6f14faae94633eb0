// The Tor client this platform runs: the Tor program as a child process when it is installed,
// otherwise the native library binding (whose load then fails, so that the service falls back
// to a Tor already listening on the standard port). On the core loop.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>

#include "network/tor/TorClient.h"
#include "util/Timings.h"

namespace qm {

// The folders are "tor_state" and "tor_cache" in the app-data folder; without one (nullopt) the
// client's start fails with a clear error.
std::shared_ptr<TorClient> makePlatformTorClient(boost::asio::any_io_executor executor,
                                                 const std::optional<std::filesystem::path>& stateFolder,
                                                 const std::optional<std::filesystem::path>& cacheFolder,
                                                 const Timings& timings);

}  // namespace qm
