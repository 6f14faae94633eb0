// What the relay benchmarks share: latency percentiles, the raw baseline of a delivery (a bare
// INSERT on the relay's own PostgreSQL whose trigger NOTIFYs a LISTENing connection) and the
// report line that sets ours against it. On the benchmark's core loop.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "report/BenchResult.h"

namespace qm::bench {

using SteadyClock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p);
double millisSince(SteadyClock::time_point start);
boost::asio::awaitable<void> sleepFor(std::chrono::milliseconds d);

// `count` inserts `period` apart; the latency of each from its INSERT to its NOTIFY arriving.
boost::asio::awaitable<std::vector<double>> rawNotify(int count, std::chrono::milliseconds period);

// "<path> ours p50 .. p99 .. | raw p50 .. p99 .. | RATIO p50 x p99 y (n=..)", and the result lines
// "<path> p50" and "<path> p99" (in ms, with their targets) for the benchmark report.
void reportLatencies(const std::string& path, const std::vector<double>& ours, const std::vector<double>& raw,
                     Target p50 = Target::none(), Target p99 = Target::none());

}  // namespace qm::bench
