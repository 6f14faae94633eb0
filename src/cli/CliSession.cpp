#include "CliSession.h"

#include <stdexcept>

#include "platform/FileSecureStore.h"
#include "util/WaitUntil.h"

namespace qm::cli {
namespace {

AppEnvironment environmentOfThisProcess(CoreLoop& loop, const CliSession::Adjust& adjust) {
  Paths paths = Paths::fromEnvironment();
  auto storeFile = paths.secureStoreFile();
  if (!storeFile) throw std::runtime_error("No app-data folder: set APPDATA, XDG_DATA_HOME or HOME.");
  AppEnvironment environment{loop.executor(), paths, std::make_shared<FileSecureStore>(*storeFile)};
  if (adjust) adjust(environment);
  return environment;
}

}  // namespace

CliSession::CliSession(Adjust adjust) {
  loop_.start();
  try {
    started_ = run([](CoreLoop& loop, Adjust change) -> boost::asio::awaitable<StartedApp> {
      co_return co_await startApplication(environmentOfThisProcess(loop, change));
    }(loop_, std::move(adjust)));
  } catch (const std::exception& e) {
    throw std::runtime_error(reportStartupCrash(e));
  }
  run([](AppServices& services) -> boost::asio::awaitable<void> {
    co_await waitUntil(services, [&] { return services.initialized(); });
  }(*started_.services));
  if (auto error = started_.services->initError()) {
    const auto& cause = started_.services->initFailureCause();
    throw std::runtime_error(cause ? *error + " Cause: " + *cause : *error);
  }
}

CliSession::~CliSession() {
  // Core objects are destroyed on the loop that owns them.
  loop_.call([this] { started_ = StartedApp{}; });
  loop_.stop();
}

}  // namespace qm::cli
