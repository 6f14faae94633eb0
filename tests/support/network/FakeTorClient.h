// A Tor client whose every answer the test sets: started, enabled and bootstrapped flags, its
// port, its bootstrap percentage, and failures of enable and isReady. It counts the calls the
// service makes. On the core loop.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "network/tor/TorClient.h"
#include "util/WaitUntil.h"

namespace qm::test {

class FakeTorClient final : public TorClient {
 public:
  void initialize() override {
    ++initializes;
    enabled_ = true;
    notify();
  }
  boost::asio::awaitable<void> enable() override {
    ++enables;
    enabled_ = true;
    if (enableFailure) throw std::runtime_error(*enableFailure);
    if (!started_) {
      ++starts;
      started_ = true;
      port_ = portToReport;
      bootstrapped_ = bootstrapOnEnable;
    }
    notify();
    co_return;
  }
  boost::asio::awaitable<void> isReady() override {
    ++readyWaits;
    co_await waitUntil(*this, [this] { return bootstrapped_ || !enabled_ || readyFailure.has_value(); });
    if (!bootstrapped_ && enabled_ && readyFailure) throw std::runtime_error(*readyFailure);
  }
  void disable() override {
    ++disables;
    enabled_ = false;
    notify();
  }
  boost::asio::awaitable<void> setDormant(bool soft) override {
    dormantCalls.push_back(soft);
    if (!started_ || !bootstrapped_) throw std::runtime_error("Tor client is not bootstrapped");
    co_return;
  }
  boost::asio::awaitable<void> requestNewCircuits() override {
    ++newCircuitRequests;
    // A fresh circuit takes as long as the test says.
    if (!bootstrapAfterNewCircuits) {
      bootstrapped_ = false;
      notify();
    }
    co_return;
  }

  bool started() const override { return started_; }
  bool enabled() const override { return enabled_; }
  bool bootstrapped() const override { return bootstrapped_; }
  int port() const override { return port_; }
  std::optional<int> bootstrapProgress() const override { return progress_; }

  // Test controls.
  void setBootstrapped(bool value) {
    bootstrapped_ = value;
    notify();
  }
  void reportProgress(int percent) {
    progress_ = percent;
    notify();
  }
  void failReady(std::string text) {
    readyFailure = std::move(text);
    notify();
  }

  int portToReport = 9999;
  bool bootstrapOnEnable = true;
  bool bootstrapAfterNewCircuits = true;
  std::optional<std::string> enableFailure;
  std::optional<std::string> readyFailure;

  int initializes = 0;
  int enables = 0;
  int starts = 0;
  int readyWaits = 0;
  int disables = 0;
  int newCircuitRequests = 0;
  std::vector<bool> dormantCalls;

 private:
  bool started_ = false;
  bool enabled_ = false;
  bool bootstrapped_ = false;
  int port_ = 0;
  std::optional<int> progress_;
};

}  // namespace qm::test
