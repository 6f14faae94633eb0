// Calls a function at a fixed interval until stopped or destroyed. Lives on the core loop; the
// callback runs there. Stopping (or destroying) guarantees the callback is not called again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

namespace qm {

class PeriodicTimer {
 public:
  explicit PeriodicTimer(boost::asio::any_io_executor executor);
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // (Re)starts: the first call comes one interval from now. Replaces an earlier schedule.
  void start(std::chrono::steady_clock::duration interval, std::function<void()> tick);
  void stop();
  bool running() const { return static_cast<bool>(state_); }

 private:
  struct State;
  static void arm(const std::shared_ptr<State>& state);

  boost::asio::any_io_executor executor_;
  std::shared_ptr<State> state_;
};

// A one-shot timer that can be re-armed and cancelled; the callback runs on the core loop only if
// the timer fired and was not cancelled or re-armed meanwhile.
class OneShotTimer {
 public:
  explicit OneShotTimer(boost::asio::any_io_executor executor);
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  void arm(std::chrono::steady_clock::duration delay, std::function<void()> fire);
  void cancel();
  bool armed() const;

 private:
  struct Pending;
  boost::asio::any_io_executor executor_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace qm
