/*
 * Runs the retention procedure on the pool, then repeats after each interval for as long as the
 * loop runs.
 */
#include "RetentionJob.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/Log.h"

namespace qm::gateway {

namespace asio = boost::asio;

namespace {
const Logger kRetentionJobLog{"RelayGateway: "};
}

asio::awaitable<long long> RetentionJob::runOnce() {
  auto r = co_await pool_.query("select qm_private.run_retention()");
  if (!r.ok()) throw std::runtime_error("retention failed: " + r.message());
  // The first cell is parsed as an integer. Non-numeric text makes stoll throw, and run catches
  // that like any database failure.
  co_return std::stoll(r.value(0, 0));
}

asio::awaitable<void> RetentionJob::run() {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    try {
      const long long removed = co_await runOnce();
      // A pass that removes nothing writes no log line.
      if (removed > 0) kRetentionJobLog("retention removed " + std::to_string(removed) + " expired messages");
    } catch (const std::exception& e) {
      kRetentionJobLog(std::string("retention pass failed: ") + e.what());
    }
    // The timer starts after a pass ends, so the first pass runs at once and the interval counts
    // from the end of each pass, even a failed one.
    timer.expires_after(interval_);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace qm::gateway
