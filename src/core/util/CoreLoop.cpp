/*
 * Runs one io_context on one thread, kept busy by a work guard until shutdown. start() waits until
 * the thread has recorded its id. drain() drops the guard and waits on a promise that is set when
 * run() returns. stop() drops the guard, stops the context and joins the thread.
 */
#include "util/CoreLoop.h"

#include <exception>

#include "util/Log.h"

namespace qm {

CoreLoop::CoreLoop() = default;

CoreLoop::~CoreLoop() { stop(); }

void CoreLoop::start() {
  if (thread_.joinable()) return;
  work_.emplace(context_.get_executor());
  std::promise<void> started;
  auto ready = started.get_future();
  auto idle = std::make_shared<std::promise<void>>();
  idle_ = idle->get_future().share();
  // Capturing started by reference works because start() waits on ready before it returns.
  thread_ = std::thread([this, &started, idle] {
    threadId_ = std::this_thread::get_id();
    started.set_value();
    for (;;) {
      try {
        context_.run();
        idle->set_value();
        return;
      } catch (const std::exception& e) {
        // A handler escaped with an exception: keep the loop alive, the rest of the process
        // depends on it.
        log::debug(std::string("Main: unhandled error on the core loop: ") + e.what());
      }
    }
  });
  // After this wait threadId_ is set, so isCurrentThread() gives the right answer.
  ready.wait();
}

bool CoreLoop::drain(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return true;
  work_.reset();
  return idle_.wait_for(limit) == std::future_status::ready;
}

void CoreLoop::stop() {
  if (!thread_.joinable()) return;
  work_.reset();
  context_.stop();
  thread_.join();
}

}  // namespace qm
