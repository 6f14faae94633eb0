// Suspends until an observable's state satisfies a predicate. On the core loop.
#pragma once

#include <chrono>
#include <functional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "util/Observable.h"

namespace qm {

// Returns at once when pred() already holds; otherwise re-checks on every notification. Throws
// operation_aborted when the caller is cancelled first.
inline boost::asio::awaitable<void> waitUntil(Observable& observable, std::function<bool()> pred) {
  namespace asio = boost::asio;
  if (pred()) co_return;
  asio::steady_timer wake(co_await asio::this_coro::executor, std::chrono::steady_clock::time_point::max());
  ListenerRegistration registration(observable, [&] {
    if (pred()) wake.cancel();
  });
  co_await wake.async_wait(asio::as_tuple(asio::use_awaitable));
  if (!pred()) throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace qm
