// The base of the tests that talk to the relay of scripts/with-relay: skipped without one, makes
// devices on the core loop and destroys them there, and polls loop state until a condition holds.
#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/LoopTest.h"
#include "support/RelayDevice.h"

namespace qm::test {

class RelayFixture : public LoopTest {
 protected:
  void SetUp() override {
    if (relayDatabase().empty()) GTEST_SKIP() << "needs the relay of scripts/with-relay";
  }
  ~RelayFixture() override {
    call([this] { devices_.clear(); });
  }

  RelayDevice& addDevice(const RelayDevice::Options& options) {
    return *call([&] {
      devices_.push_back(std::make_unique<RelayDevice>(executor(), options));
      return devices_.back().get();
    });
  }

  // Polls (on the test thread) until the predicate, read on the loop, holds.
  template <class Pred>
  bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (call(pred)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return call(pred);
  }

  std::vector<std::unique_ptr<RelayDevice>> devices_;
};

}  // namespace qm::test
