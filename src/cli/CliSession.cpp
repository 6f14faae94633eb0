#include "CliSession.h"

#include <stdexcept>

#include "app/ProcessEnvironment.h"
#include "util/HaltLoop.h"
#include "util/WaitUntil.h"

namespace qm::cli {

CliSession::CliSession(Adjust adjust) {
  loop_->start();
  try {
    started_ = run([](CoreLoop& loop, Adjust change) -> boost::asio::awaitable<StartedApp> {
      AppEnvironment environment = processEnvironment(loop.executor());
      if (change) change(environment);
      co_return co_await startApplication(std::move(environment));
    }(*loop_, std::move(adjust)));
  } catch (const std::exception& e) {
    throw std::runtime_error(reportStartupCrash(e));
  }
  try {
    run([](AppServices& services) -> boost::asio::awaitable<void> {
      co_await waitUntil(services, [&] { return services.initialized(); });
    }(*started_.services));
    if (auto error = started_.services->initError()) {
      const auto& cause = started_.services->initFailureCause();
      throw std::runtime_error(cause ? *error + " Cause: " + *cause : *error);
    }
  } catch (...) {
    // No destructor runs for a constructor that throws: the services must still go on the loop
    // that owns them, not here beside it while it runs.
    shutDown();
    throw;
  }
}

CliSession::~CliSession() { shutDown(); }

void CliSession::shutDown() {
  if (!loop_) return;
  if (started_.services) run(started_.services->finish());
  haltAfterDestroying(std::move(loop_), [this] { started_ = StartedApp{}; });
}

}  // namespace qm::cli
