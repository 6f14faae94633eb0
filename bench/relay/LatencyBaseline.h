// What the relay benchmarks share: latency percentiles, the raw baseline of a delivery (a bare
// INSERT on the relay's own PostgreSQL whose trigger NOTIFYs a LISTENing connection) and the
// report line that sets ours against it. On the benchmark's core loop.
#pragma once

#include <chrono>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace qm::bench {

using SteadyClock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p);
double millisSince(SteadyClock::time_point start);
boost::asio::awaitable<void> sleepFor(std::chrono::milliseconds d);

// `count` inserts `period` apart; the latency of each from its INSERT to its NOTIFY arriving.
boost::asio::awaitable<std::vector<double>> rawNotify(int count, std::chrono::milliseconds period);

// "<what> ours p50 .. p99 .. | raw p50 .. p99 .. | RATIO p50 x p99 y (n=..)"
void reportLatencies(const char* what, const std::vector<double>& ours, const std::vector<double>& raw);

}  // namespace qm::bench
