// A test fixture with a running core loop. Test bodies run on the test thread and hand their
// coroutines to the loop with run(); core objects are created and destroyed through call(). A
// fixture whose objects leave tasks behind (requests, timers, worker-pool jobs) destroys them
// with haltAfter(), as the application does at exit, so that none of those tasks resumes into
// them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <boost/asio/steady_timer.hpp>

#include "support/Eventually.h"
#include "util/CoreLoop.h"
#include "util/HaltLoop.h"

namespace qm::test {

class LoopTest : public ::testing::Test {
 protected:
  LoopTest() { loop_->start(); }
  // Ends as haltAfter() does even when nothing is left to destroy: a worker thread (a store's
  // file thread, the worker pool) may still post a completion to the loop after the test.
  ~LoopTest() override {
    if (loop_) haltAfterDestroying(std::move(loop_), [] {});
  }

  // Runs `destroy` on the loop, which halts in that same turn; run() and call() end with it.
  template <class F>
  void haltAfter(F destroy) {
    haltAfterDestroying(std::move(loop_), destroy);
  }
  bool halted() const { return !loop_; }

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return loop_->runSync(std::move(op));
  }
  template <class F>
  auto call(F fn) {
    return loop_->call(std::move(fn));
  }
  boost::asio::any_io_executor executor() { return loop_->executor(); }

  // Polls (on the test thread) until the predicate, read on the loop, holds; false after `limit`.
  template <class Pred>
  bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return test::eventually([&] { return call(pred); }, limit);
  }

  // Returns once the loop has run every timer due within `delay` from now. Asio runs due timers
  // in the order of their expiry, so this proves that a timer armed earlier for no later than
  // that moment stayed silent (or fired) without sleeping for a guessed time.
  void waitPast(std::chrono::steady_clock::duration delay) {
    auto passed = std::make_shared<std::atomic<bool>>(false);
    call([&] {
      auto marker = std::make_shared<boost::asio::steady_timer>(executor(), delay);
      marker->async_wait([marker, passed](boost::system::error_code) { *passed = true; });
    });
    ASSERT_TRUE(eventually([&] { return passed->load(); }, std::chrono::seconds(30)));
  }

  std::unique_ptr<CoreLoop> loop_ = std::make_unique<CoreLoop>();
};

}  // namespace qm::test
