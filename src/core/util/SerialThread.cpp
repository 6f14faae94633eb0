/*
 * Runs an io_context on one owned thread, kept busy by a work guard while idle; stop() drops the
 * guard so run() returns after the queued work, then joins.
 */
#include "util/SerialThread.h"

#include <future>

namespace qm {

SerialThread::SerialThread(std::string name) : name_(std::move(name)), work_(context_.get_executor()) {
  std::promise<void> started;
  auto ready = started.get_future();
  thread_ = std::thread([this, &started] {
    threadId_ = std::this_thread::get_id();
    started.set_value();
    context_.run();
  });
  // Waiting here makes threadId_ valid before isCurrentThread() can be called.
  ready.wait();
}

SerialThread::~SerialThread() { stop(); }

void SerialThread::stop() {
  if (!thread_.joinable()) return;
  work_.reset();
  thread_.join();
}

}  // namespace qm
