#include "CliSession.h"

#include <stdexcept>

#include "app/ProcessEnvironment.h"
#include "util/WaitUntil.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QM_LEAK_CHECKED 1
#endif
#endif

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
  // Core objects are destroyed on the loop that owns them, and the loop halts in that same turn:
  // a task of theirs still queued (a cancelled request, a timer that fired) would otherwise
  // resume into the freed objects.
  loop_->call([this] {
    started_ = StartedApp{};
    loop_->haltFromLoop();
  });
  loop_->stop();
  // The halted loop still holds those suspended tasks. Destroying it would unwind them against
  // the same freed objects, so it is left for the end of the process, like a vault call that
  // may still post its completion to it.
  CoreLoop* kept = loop_.release();
#ifdef QM_LEAK_CHECKED
  // Kept on purpose (above): the leak checker is not to report it or what its tasks hold.
  __lsan_ignore_object(kept);
#endif
  static_cast<void>(kept);
}

}  // namespace qm::cli
