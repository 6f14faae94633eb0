// A test fixture with a running core loop. Test bodies run on the test thread and hand their
// coroutines to the loop with run(); core objects are created and destroyed through call().
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "util/CoreLoop.h"

namespace qm::test {

class LoopTest : public ::testing::Test {
 protected:
  LoopTest() { loop_.start(); }
  ~LoopTest() override { loop_.stop(); }

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return loop_.runSync(std::move(op));
  }
  template <class F>
  auto call(F fn) {
    return loop_.call(std::move(fn));
  }
  boost::asio::any_io_executor executor() { return loop_.executor(); }

  // Polls (on the test thread) until the predicate, read on the loop, holds; false after `limit`.
  template <class Pred>
  bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (call(pred)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return call(pred);
  }

  CoreLoop loop_;
};

}  // namespace qm::test
