// A running core loop with a network gate over an in-memory secure store and a Tor state the
// test sets. Time limits are short so that a failure to stop shows as a failed test, not a hang.
// No address-echo services unless a test gives some (nothing may leave loopback).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "network/NetworkGate.h"
#include "support/FakeSecureStore.h"
#include "support/LoopTest.h"

namespace qm::test {

class GateFixture : public LoopTest {
 protected:
  GateFixture() {
    timings_.connectionOpenLimit = std::chrono::seconds(3);
    timings_.httpResponseLimit = std::chrono::seconds(3);
    timings_.webSocketHandshakeLimit = std::chrono::seconds(3);
    timings_.webSocketWriteLimit = std::chrono::seconds(3);
    timings_.addressLookupStep = std::chrono::seconds(2);
    store_ = std::make_shared<FakeSecureStore>();
    tor_ = std::make_shared<TorStatus>();
    trust_ = std::make_shared<TlsTrust>();
    gate_ = makeGate({});
  }

  ~GateFixture() override {
    call([this] {
      gate_.reset();
      tor_.reset();
    });
  }

  std::shared_ptr<NetworkGate> makeGate(std::vector<std::string> echoUrls) {
    return call([&] { return NetworkGate::create({store_, tor_, trust_, timings_, std::move(echoUrls)}); });
  }

  void setStored(const std::map<std::string, std::string>& values) {
    call([&] {
      for (const auto& [key, value] : values) store_->values[key] = value;
    });
  }
  void chooseDirect() { setStored({{"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "false"}}); }
  void chooseTor() { setStored({{"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "true"}}); }

  void setTor(TorState state, int progress, std::uint16_t socksPort = kDefaultTorSocksPort) {
    call([&] {
      TorSnapshot next = tor_->snapshot();
      next.state = state;
      next.progress = progress;
      next.socksPort = socksPort;
      tor_->update(next);
    });
  }

  void install(int proxyPort) {
    call([&] { gate_->install(proxyPort); });
  }

  Timings timings_;
  std::shared_ptr<FakeSecureStore> store_;
  std::shared_ptr<TorStatus> tor_;
  std::shared_ptr<TlsTrust> trust_;
  std::shared_ptr<NetworkGate> gate_;
};

}  // namespace qm::test
