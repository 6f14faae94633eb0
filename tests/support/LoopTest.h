// A test fixture with a running core loop. Test bodies run on the test thread and hand their
// coroutines to the loop with run(); core objects are created and destroyed through call().
#pragma once

#include <gtest/gtest.h>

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

  CoreLoop loop_;
};

}  // namespace qm::test
