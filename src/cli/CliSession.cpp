#include "CliSession.h"

#include <stdexcept>

#include "platform/FileSecureStore.h"
#include "util/WaitUntil.h"

namespace qm::cli {
namespace {

AppEnvironment environmentOfThisProcess(CoreLoop& loop) {
  Paths paths = Paths::fromEnvironment();
  auto storeFile = paths.secureStoreFile();
  if (!storeFile) throw std::runtime_error("No app-data folder: set APPDATA, XDG_DATA_HOME or HOME.");
  return AppEnvironment{loop.executor(), paths, std::make_shared<FileSecureStore>(*storeFile)};
}

}  // namespace

CliSession::CliSession() : CliSession(environmentOfThisProcess) {}

CliSession::CliSession(const EnvironmentFactory& environment) {
  loop_.start();
  try {
    started_ = run([](CoreLoop& loop, const EnvironmentFactory& make) -> boost::asio::awaitable<StartedApp> {
      co_return co_await startApplication(make(loop));
    }(loop_, environment));
  } catch (const std::exception& e) {
    throw std::runtime_error(reportStartupCrash(e));
  }
  try {
    run([](AppServices& services) -> boost::asio::awaitable<void> {
      co_await waitUntil(services, [&] { return services.initialized(); });
    }(*started_.services));
    if (auto error = started_.services->initError()) throw std::runtime_error(*error);
  } catch (...) {
    // No destructor runs for a constructor that throws: the services must still go on the loop
    // that owns them, not here beside it while it runs.
    shutDown();
    throw;
  }
}

CliSession::~CliSession() { shutDown(); }

void CliSession::shutDown() {
  // Core objects are destroyed on the loop that owns them.
  loop_.call([this] { started_ = StartedApp{}; });
  loop_.stop();
}

}  // namespace qm::cli
