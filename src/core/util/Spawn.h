// Starts a coroutine that nobody awaits. Its failure is logged, never silently dropped.
// Call on the executor the coroutine belongs to.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include "util/Log.h"

namespace qm {

// `what` names the work in the log line, e.g. "SyncEngine: periodic sync".
template <class Executor>
void spawnDetached(Executor executor, boost::asio::awaitable<void> op, std::string what) {
  boost::asio::co_spawn(executor, std::move(op), [what = std::move(what)](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      log::debug(what + " failed: " + e.what());
    } catch (...) {
      log::debug(what + " failed");
    }
  });
}

}  // namespace qm
