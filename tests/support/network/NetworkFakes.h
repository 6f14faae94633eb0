// Fakes for the network state holder's seams: a Tor service whose start the test controls, and
// a connectivity monitor the test drives. On the core loop.
#pragma once

#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "network/ConnectivityMonitor.h"
#include "network/TorControl.h"

namespace qm::test {

class FakeTorControl final : public TorControl {
 public:
  TorStatus& status() override { return status_; }

  // Records the call; answers `startResult`, after `releaseStart()` when `holdStart` is set.
  boost::asio::awaitable<bool> start() override {
    ++starts;
    if (holdStart) {
      boost::asio::steady_timer gate(co_await boost::asio::this_coro::executor,
                                     std::chrono::steady_clock::time_point::max());
      waiting_ = &gate;
      co_await gate.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      waiting_ = nullptr;
    }
    ++startsEnded;
    co_return startResult;
  }
  boost::asio::awaitable<void> stop() override {
    ++stops;
    TorSnapshot next = status_.snapshot();
    next.state = TorState::disabled;
    next.progress = 0;
    status_.update(next);
    co_return;
  }

  void releaseStart() {
    if (waiting_) waiting_->cancel();
  }
  void set(TorState state, int progress, std::uint16_t port = kDefaultTorSocksPort) {
    TorSnapshot next = status_.snapshot();
    next.state = state;
    next.progress = progress;
    next.socksPort = port;
    status_.update(next);
  }

  int starts = 0;
  int startsEnded = 0;  // starts that have answered; their caller goes on in the same turn
  int stops = 0;
  bool startResult = true;
  bool holdStart = false;

 private:
  TorStatus status_;
  boost::asio::steady_timer* waiting_ = nullptr;
};

class FakeConnectivityMonitor final : public ConnectivityMonitor {
 public:
  explicit FakeConnectivityMonitor(boost::asio::any_io_executor executor) : changes_(std::move(executor)) {}

  boost::asio::awaitable<Connectivity> check() override {
    if (checkFails) throw ConnectivityUnknown("interface scan failed: test");
    co_return current;
  }
  Subscription subscribe(std::function<void(const Connectivity&)> onChange) override {
    return changes_.subscribe(std::move(onChange));
  }
  void report(Connectivity value) {
    current = value;
    changes_.publish(std::move(value));
  }

  Connectivity current{ConnectionKind::ethernet};
  bool checkFails = false;  // check() cannot ask the system

 private:
  Feed<Connectivity> changes_;
};

}  // namespace qm::test
