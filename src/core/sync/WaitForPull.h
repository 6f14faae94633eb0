// Suspends until the engine's pull of a room has ended (SyncEngine::pullPassEnded), for callers
// that show a room as the relay holds it. On the core loop.
#pragma once

#include <chrono>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "sync/SyncEngine.h"

namespace qm {

// Returns at once when the pull has already ended; otherwise re-checks on every localUpdated
// event. Throws operation_aborted when the caller is cancelled first (bound it with withTimeout).
inline boost::asio::awaitable<void> waitForPullPass(SyncEngine& engine, std::string room) {
  namespace asio = boost::asio;
  if (engine.pullPassEnded(room)) co_return;
  asio::steady_timer wake(co_await asio::this_coro::executor, std::chrono::steady_clock::time_point::max());
  const Subscription subscription = engine.events().subscribe([&](const SyncEvent& event) {
    if (event.kind == SyncEventType::localUpdated && engine.pullPassEnded(room)) wake.cancel();
  });
  co_await wake.async_wait(asio::as_tuple(asio::use_awaitable));
  if (!engine.pullPassEnded(room)) throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace qm
