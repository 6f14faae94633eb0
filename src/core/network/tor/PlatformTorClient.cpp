/*
 * Chooses this platform's Tor client: the child-process client when a tor program is found,
 * otherwise the library binding. Both receive the same executor and folders.
 */
#include "network/tor/PlatformTorClient.h"

#include "network/tor/LibraryTorClient.h"
#include "network/tor/ProcessTorClient.h"

namespace qm {

std::shared_ptr<TorClient> makePlatformTorClient(boost::asio::any_io_executor executor,
                                                 const std::optional<std::filesystem::path>& stateFolder,
                                                 const std::optional<std::filesystem::path>& cacheFolder,
                                                 const Timings& timings) {
  // Without an app-data folder the folders are relative names, which the client's start refuses
  // with a clear error.
  const std::filesystem::path state = stateFolder.value_or("tor_state");
  const std::filesystem::path cache = cacheFolder.value_or("tor_cache");
  // The program is looked up on every call. Timings reach only the process client, because the
  // library binding's Setup has no field for them.
  if (auto program = findTorProgram()) {
    ProcessTorClient::Setup setup;
    setup.executor = std::move(executor);
    setup.program = *program;
    setup.stateFolder = state;
    setup.cacheFolder = cache;
    setup.timings = timings;
    return ProcessTorClient::create(std::move(setup));
  }
  LibraryTorClient::Setup setup;
  setup.executor = std::move(executor);
  setup.stateFolder = state;
  setup.cacheFolder = cache;
  return LibraryTorClient::create(std::move(setup));
}

}  // namespace qm
