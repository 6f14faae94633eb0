// The base of the tests that talk to the relay of scripts/with-relay: skipped without one, makes
// devices on the core loop and destroys them there as the loop halts (their relay services leave
// requests and worker-pool jobs behind), and polls loop state until a condition holds.
#pragma once

#include <memory>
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
    if (!halted()) haltWithDevices([] {});
  }

  // Destroys what a derived fixture made (before the devices it may use), then the devices, in
  // the turn in which the loop halts.
  template <class F>
  void haltWithDevices(F destroyFirst) {
    haltAfter([&] {
      destroyFirst();
      devices_.clear();
    });
  }

  RelayDevice& addDevice(const RelayDevice::Options& options) {
    return *call([&] {
      devices_.push_back(std::make_unique<RelayDevice>(executor(), options));
      return devices_.back().get();
    });
  }

  std::vector<std::unique_ptr<RelayDevice>> devices_;
};

}  // namespace qm::test
