// A running core loop with the network state holder's collaborators: an in-memory secure
// store, a Tor service and a connectivity monitor the test drives, and a gate over them.
#pragma once

#include <memory>

#include "network/NetworkProvider.h"
#include "support/FakeSecureStore.h"
#include "support/LoopTest.h"
#include "support/network/NetworkFakes.h"
#include "util/WaitUntil.h"

namespace qm::test {

class ProviderFixture : public LoopTest {
 protected:
  ProviderFixture() {
    store_ = std::make_shared<FakeSecureStore>();
    call([&] {
      tor_ = std::make_shared<FakeTorControl>();
      monitor_ = std::make_shared<FakeConnectivityMonitor>(executor());
      gate_ = NetworkGate::create({store_, std::shared_ptr<TorStatus>(tor_, &tor_->status()),
                                   std::make_shared<TlsTrust>(), timings_, {}});
    });
  }
  ~ProviderFixture() override {
    call([&] {
      provider_.reset();
      gate_.reset();
      monitor_.reset();
      tor_.reset();
    });
  }

  // Creates the provider with the current timings and waits for its initialisation.
  void createProvider() {
    call([&] { provider_ = NetworkProvider::create({executor(), store_, gate_, tor_, monitor_, timings_}); });
    run(waitUntil(*provider_, [this] { return provider_->initialized(); }));
  }

  Timings timings_;
  std::shared_ptr<FakeSecureStore> store_;
  std::shared_ptr<FakeTorControl> tor_;
  std::shared_ptr<FakeConnectivityMonitor> monitor_;
  std::shared_ptr<NetworkGate> gate_;
  std::shared_ptr<NetworkProvider> provider_;
};

}  // namespace qm::test
