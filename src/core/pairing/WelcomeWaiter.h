// The guest's one-shot wait for the end of its pairing attempt: resolved once with true (the
// keys arrived and were stored) or false (any failure), awaited with a time limit. Lives on the
// core loop.
#pragma once

#include <chrono>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qm {

class WelcomeWaiter {
 public:
  explicit WelcomeWaiter(boost::asio::any_io_executor executor) : wake_(executor) {}

  bool resolved() const { return outcome_.has_value(); }
  // Only the first resolution counts.
  void resolve(bool outcome) {
    if (outcome_) return;
    outcome_ = outcome;
    wake_.cancel();
  }
  // The outcome, or false when none came within `limit`.
  boost::asio::awaitable<bool> wait(std::chrono::steady_clock::duration limit) {
    if (!outcome_) {
      wake_.expires_after(limit);
      co_await wake_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    co_return outcome_.value_or(false);
  }

 private:
  boost::asio::steady_timer wake_;
  std::optional<bool> outcome_;
};

}  // namespace qm
