// One running installation for the CLI: the core loop, the environment of this process and the
// service container, started exactly as the desktop app starts them. The CLI's main thread
// drives it with run(); everything core-side happens on the loop.
#pragma once

#include <functional>
#include <memory>

#include "app/AppStartup.h"
#include "util/CoreLoop.h"

namespace qm::cli {

class CliSession {
 public:
  // Lets a command change the environment before start-up (e.g. the process-exit hook).
  using Adjust = std::function<void(AppEnvironment&)>;

  // Starts the installation and waits for its services to finish initialising. Throws the
  // start-up failure, or the container's initialisation error with its cause, as
  // std::runtime_error; whatever had started is then destroyed on the loop, as on a normal end.
  explicit CliSession(Adjust adjust = {});
  ~CliSession();
  CliSession(const CliSession&) = delete;
  CliSession& operator=(const CliSession&) = delete;

  CoreLoop& loop() { return *loop_; }
  AppServices& services() { return *started_.services; }
  const StartedApp& started() const { return started_; }

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return loop_->runSync(std::move(op));
  }

 private:
  // Destroys the services on the loop and halts it in the same turn, then joins it. Idempotent.
  void shutDown();

  // Never destroyed: see shutDown().
  std::unique_ptr<CoreLoop> loop_ = std::make_unique<CoreLoop>();
  StartedApp started_;
};

}  // namespace qm::cli
