#include "CliSession.h"

#include <stdexcept>

#include "app/ProcessEnvironment.h"
#include "util/WaitUntil.h"

namespace qm::cli {

CliSession::CliSession() {
  loop_.start();
  try {
    started_ = run([](CoreLoop& loop) -> boost::asio::awaitable<StartedApp> {
      co_return co_await startApplication(processEnvironment(loop.executor()));
    }(loop_));
  } catch (const std::exception& e) {
    throw std::runtime_error(reportStartupCrash(e));
  }
  run([](AppServices& services) -> boost::asio::awaitable<void> {
    co_await waitUntil(services, [&] { return services.initialized(); });
  }(*started_.services));
  if (auto error = started_.services->initError()) throw std::runtime_error(*error);
}

CliSession::~CliSession() {
  // Core objects are destroyed on the loop that owns them.
  loop_.call([this] { started_ = StartedApp{}; });
  loop_.stop();
}

}  // namespace qm::cli
