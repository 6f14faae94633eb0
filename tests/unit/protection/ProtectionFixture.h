// A SettingsProvider over an in-memory secure store, bound as a ready container would bind it,
// with cheap PIN hashes. Recorded haptic signals for tests that check the buzz. On the core loop.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "protection/Haptics.h"
#include "protection/SettingsProvider.h"
#include "settings/SettingsKeys.h"
#include "support/FakeSecureStore.h"
#include "support/LoopTest.h"
#include "util/WaitUntil.h"
#include "util/WorkerPool.h"

namespace qm::test {

class ProtectionFixture : public LoopTest {
 protected:
  static constexpr unsigned kTestIterations = 1000;

  ProtectionFixture() {
    setHapticsEnabled(true);
    previousSink_ = setHapticSink([this](HapticSignal signal) { haptics_.push_back(signal); });
  }
  ~ProtectionFixture() override {
    setHapticSink(std::move(previousSink_));
    call([this] {
      provider_.reset();
      connectionStates_.reset();
      settings_.reset();
    });
  }

  // Creates the provider with the start-up passlock flag read from the store, binds it as an
  // initialised container would and waits for its reload.
  SettingsProvider& start() {
    const auto flag = store_->values.find(std::string(keys::kPasslockEnabled));
    const bool passlock = flag != store_->values.end() && flag->second == "true";
    call([&] {
      settings_ = std::make_unique<SettingsStore>(store_, Timings{});
      connectionStates_ = std::make_unique<Feed<SyncConnectionState>>(executor());
      provider_ = SettingsProvider::create({executor(), passlock, kTestIterations});
      provider_->bindServices(bindings());
    });
    run([](SettingsProvider& provider) -> boost::asio::awaitable<void> {
      co_await waitUntil(provider, [&] { return provider.loaded(); });
    }(*provider_));
    return *provider_;
  }

  SettingsProvider::Bindings bindings() {
    SettingsProvider::Bindings b;
    b.securitySettings = settings_.get();
    b.preferences = settings_.get();
    b.workers = &workers_;
    b.containerInitialized = true;
    b.connectionStates = connectionStates_.get();
    return b;
  }

  std::string& stored(std::string_view key) { return store_->values[std::string(key)]; }
  std::size_t count(HapticSignal signal) const {
    return static_cast<std::size_t>(std::count(haptics_.begin(), haptics_.end(), signal));
  }

  std::shared_ptr<FakeSecureStore> store_ = std::make_shared<FakeSecureStore>();
  WorkerPool workers_{1};
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<Feed<SyncConnectionState>> connectionStates_;
  std::shared_ptr<SettingsProvider> provider_;
  std::vector<HapticSignal> haptics_;  // written on the loop, read after run()/call()
  HapticSink previousSink_;
};

}  // namespace qm::test
