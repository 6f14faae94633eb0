// The lane wrapper of SyncService (a template, hence in a header). Included by SyncService.h.
// Runs on the core loop, like the service.
#pragma once

#include <chrono>

#include "util/Log.h"
#include "util/WithTimeout.h"

namespace qm {

namespace detail {
// Logs the depth warning when a lane is deeper than its limit (30 write calls, 150 read calls).
void warnIfLaneTooDeep(bool write, std::size_t depth);
// The three REST loggers below take only the room; the call template calls them before the
// operation, after it succeeds, and from the catch-all before rethrowing.
void logRestCall(const std::string& room);
void logRestSuccess(const std::string& room);
void logRestError(const std::string& room);
}  // namespace detail

// Runs one relay operation in turn on the write or the read lane. The room headers are built only
// when the lane reaches the call. The operation runs under timings_.relayCallLimit, and any
// failure is logged and rethrown unchanged.
template <class T>
boost::asio::awaitable<T> SyncService::call(CallTarget target, bool write, std::optional<std::string> traceId,
                                            std::function<boost::asio::awaitable<T>(HttpHeaders)> op) {
  // Write calls queue behind other writes and reads behind other reads. The depth passed on counts
  // this call too, so a lane already holding 30 write calls reports 31.
  Lane& lane = write ? writeLane_ : readLane_;
  detail::warnIfLaneTooDeep(write, lane.depth() + 1);
  const auto enqueued = std::chrono::steady_clock::now();
  if (traceId) log::perfMark(*traceId, "rest_queue_wait_start");

  // These copies live in the coroutine frame, which the by-reference lambda below still reads when
  // the lane runs it later.
  const std::string room = target.room;
  const std::optional<std::string> secret = target.secret;
  // The device base is the target's own if given, else the service's device id, else an empty
  // string.
  const std::string deviceBase = target.deviceBase ? *target.deviceBase : deviceId_.value_or("");

  co_return co_await lane.run([&]() -> boost::asio::awaitable<T> {
    if (traceId) {
      log::perfMark(*traceId, "rest_queue_wait_end");
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - enqueued);
      log::perfValue(*traceId, "rest_queue_wait_ms", static_cast<std::int64_t>(waited.count()));
      log::perfMark(*traceId, "rest_exec_start");
    }
    // Headers are made from the copies taken at enqueue time, not from whatever the target holds
    // now.
    HttpHeaders headers = roomHeaders(room, secret, deviceBase);
    detail::logRestCall(room);
    try {
      if constexpr (std::is_void_v<T>) {
        // The task captures the op and the headers by value and is moved into withTimeout, so a
        // time-out ends the wait for it with an exception.
        auto task = Lane::runOwned([op, headers]() { return op(headers); });
        co_await withTimeout(std::move(task), timings_.relayCallLimit);
        if (traceId) log::perfMark(*traceId, "rest_exec_end");
        detail::logRestSuccess(room);
      } else {
        auto task = Lane::runOwned([op, headers]() { return op(headers); });
        T result = co_await withTimeout(std::move(task), timings_.relayCallLimit);
        if (traceId) log::perfMark(*traceId, "rest_exec_end");
        detail::logRestSuccess(room);
        co_return result;
      }
    } catch (...) {
      // Time-outs and relay refusals alike reach this log and then go on to the caller as they
      // were thrown.
      detail::logRestError(room);
      throw;
    }
  });
}

}  // namespace qm
