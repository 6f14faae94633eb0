/*
 * Provides the relay benchmarks' timing helpers and the raw PostgreSQL delivery baseline.
 * rawNotify opens a writer and a listener connection and sets up a table whose insert trigger
 * NOTIFYs the row key. It then spawns collectNotifications on the same executor and inserts rows
 * one period apart. Both coroutines share the send-time map, the latency vector and the done flag
 * through references. reportLatencies reduces ours and raw to p50 and p99, prints one comparison
 * line and emits two result lines.
 */
#include "relay/LatencyBaseline.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "../../server/gateway/PgConnection.h"

namespace qm::bench {
namespace {

namespace asio = boost::asio;

// Records, for every notification whose payload was sent, how long it took to arrive.
asio::awaitable<void> collectNotifications(gateway::PgConnection& listener, const std::map<std::string, SteadyClock::time_point>& sent,
                                           std::vector<double>& latencies, int count, bool& done) {
  // Keeps waiting until `count` latencies are in. Notifications whose payload is not a sent key
  // are ignored.
  while (latencies.size() < static_cast<std::size_t>(count)) {
    const auto batch = co_await listener.notifications();
    for (const auto& notification : batch) {
      // The payload is the row's k, which the trigger sends. It is the key under which the send
      // time was stored.
      const auto it = sent.find(notification.payload);
      if (it != sent.end()) latencies.push_back(millisSince(it->second));
    }
  }
  // Tells rawNotify's polling loop that every expected notification has arrived.
  done = true;
}

}  // namespace

// Takes values by copy so sorting leaves the caller's vector untouched, and returns 0 for an empty
// input.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Truncates p*(n-1) to get the index. For example, with n=100 and p=0.99 the index is 98 (the
  // 99th smallest); with p=0.5 it is 49.
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[index];
}

double millisSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Waits on a timer on the caller's executor, so the loop stays free to run other coroutines
// meanwhile.
asio::awaitable<void> sleepFor(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// Raw baseline: INSERT on one connection into a table whose trigger NOTIFYs; LISTEN on another.
asio::awaitable<std::vector<double>> rawNotify(int count, std::chrono::milliseconds period) {
  auto ex = co_await asio::this_coro::executor;
  const std::string db = std::getenv("QUILLMERE_RELAY_DB");
  auto writer = co_await gateway::PgConnection::open(ex, db);
  auto listener = co_await gateway::PgConnection::open(ex, db);
  co_await writer->query("set client_min_messages = warning");
  co_await writer->query("create schema if not exists bench_raw");
  co_await writer->query("create table if not exists bench_raw.rows (id bigserial primary key, k text, payload jsonb)");
  // An AFTER trigger, so its null return does not affect the insert. It notifies channel bench_raw
  // with the row's k.
  co_await writer->query("create or replace function bench_raw.announce() returns trigger language plpgsql as "
                         "$$ begin perform pg_notify('bench_raw', NEW.k); return null; end $$");
  // Dropping before creating lets the setup run again against a database that already has the
  // trigger.
  co_await writer->query("drop trigger if exists announce on bench_raw.rows");
  co_await writer->query("create trigger announce after insert on bench_raw.rows for each row execute function bench_raw.announce()");
  // LISTEN is issued before the first insert, so no notification can be missed.
  co_await listener->query("listen bench_raw");

  std::map<std::string, SteadyClock::time_point> sent;
  std::vector<double> latencies;
  bool done = false;
  // Detached, so it runs alongside the inserts. It must start before the first insert to collect
  // every notification.
  asio::co_spawn(ex, collectNotifications(*listener, sent, latencies, count, done), asio::detached);
  for (int i = 0; i < count; ++i) {
    const std::string k = std::to_string(i);
    // The send time is taken before the insert is awaited, so each latency includes the INSERT
    // round trip.
    sent[k] = SteadyClock::now();
    std::vector<std::optional<std::string>> params{k};
    co_await writer->query("insert into bench_raw.rows (k, payload) values ($1, '{\"type\":\"event\"}')", std::move(params));
    co_await sleepFor(period);
  }
  // Waits at most 500 × 10 ms = 5 s for late notifications, then returns whatever has arrived,
  // possibly fewer than `count`.
  for (int i = 0; i < 500 && !done; ++i) co_await sleepFor(std::chrono::milliseconds(10));
  co_return latencies;
}

void reportLatencies(const std::string& path, const std::vector<double>& ours, const std::vector<double>& raw,
                     Target p50, Target p99) {
  const double o50 = percentile(ours, 0.5), o99 = percentile(ours, 0.99);
  const double r50 = percentile(raw, 0.5), r99 = percentile(raw, 0.99);
  std::printf("%-34s ours p50 %8.3f ms p99 %8.3f ms | raw p50 %8.3f ms p99 %8.3f ms | RATIO p50 %.2f p99 %.2f (n=%zu/%zu)\n",
              path.c_str(), o50, o99, r50, r99, r50 > 0 ? o50 / r50 : 0, r99 > 0 ? o99 / r99 : 0, ours.size(), raw.size());
  emitResult({path + " p50", o50, r50, "ms", p50});
  emitResult({path + " p99", o99, r99, "ms", p99});
}

}  // namespace qm::bench
