// A running core loop with a network gate (GateFixture, Tor chosen) and a TorService over a Tor
// client the test picks (a FakeTorClient unless given), recording every state the service
// publishes. Short exit-address timings; no echo services unless a test gives some.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network/NetworkError.h"
#include "network/tor/TorService.h"
#include "support/network/FakeTorClient.h"
#include "support/network/GateFixture.h"
#include "util/Spawn.h"

namespace qm::test {

struct TorServiceOptions {
  std::vector<std::string> exitEchoUrls;
  std::uint16_t fallbackPort = kDefaultTorSocksPort;
};

class TorServiceFixture : public GateFixture {
 protected:
  TorServiceFixture() {
    timings_.torExitIpRetry = std::chrono::milliseconds(100);
    timings_.torPortProbe = std::chrono::seconds(1);
    timings_.exitIpRequest = std::chrono::seconds(2);
    chooseTor();
  }
  ~TorServiceFixture() override {
    call([&] { dropService(); });
  }

  using Options = TorServiceOptions;
  // A service over `client` (a new FakeTorClient in client_ unless given).
  void makeService(std::shared_ptr<TorClient> client = nullptr, Options options = {}) {
    call([&] {
      dropService();
      if (!client) {
        client_ = std::make_shared<FakeTorClient>();
        client = client_;
      }
      TorService::Setup setup;
      setup.executor = executor();
      setup.status = tor_;
      setup.gate = gate_;
      setup.secureStore = store_;
      setup.client = std::move(client);
      setup.exitEchoUrls = std::move(options.exitEchoUrls);
      setup.fallbackSocksPort = options.fallbackPort;
      setup.timings = timings_;
      service_ = TorService::create(std::move(setup));
      recorder_ = tor_->addListener([this] { published_.push_back(tor_->snapshot()); });
    });
  }

  // Runs an operation of the service on the loop without waiting; its result lands in the slot.
  template <class Op>
  std::shared_ptr<std::optional<bool>> inBackground(Op op) {
    auto result = std::make_shared<std::optional<bool>>();
    call([&] {
      spawnDetached(executor(), [](std::shared_ptr<TorService> service, Op run, std::shared_ptr<std::optional<bool>> out)
                                    -> boost::asio::awaitable<void> { *out = co_await run(*service); }(service_, op, result),
                    "test: Tor service operation");
    });
    return result;
  }
  std::shared_ptr<std::optional<bool>> startInBackground() {
    return inBackground([](TorService& service) { return service.start(); });
  }

  // What the gate answers an attempt now: its refusal text, or "" when it would connect.
  std::string refusal() {
    const auto creator = call([&] { return gate_->current(); });
    try {
      run(gate_->decide("relay.example", 443, *creator));
      return "";
    } catch (const GateRefusal& e) {
      return e.what();
    }
  }

  TorSnapshot snapshot() { return call([&] { return tor_->snapshot(); }); }
  int installedPort() { return call([&] { return gate_->current()->proxyPort; }); }
  // The progress values published, each change once.
  std::vector<int> progressSeen() {
    return call([&] {
      std::vector<int> seen;
      for (const auto& s : published_) {
        if (seen.empty() || seen.back() != s.progress) seen.push_back(s.progress);
      }
      return seen;
    });
  }

  // On the loop.
  void dropService() {
    if (service_) tor_->removeListener(recorder_);
    service_.reset();
    published_.clear();
  }

  std::shared_ptr<FakeTorClient> client_;
  std::shared_ptr<TorService> service_;
  Observable::ListenerId recorder_ = 0;
  std::vector<TorSnapshot> published_;
};

}  // namespace qm::test
