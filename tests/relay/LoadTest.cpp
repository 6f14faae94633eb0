// Load through the gateway, bounded in time and on loopback only: websocket clients in rooms of
// two, inserts at a fixed total rate. Checks that every row notification reaches both sockets of
// its room exactly once, and reports insert-to-delivery latency against raw PostgreSQL INSERT +
// LISTEN/NOTIFY measured at the same rate in the same run, and against the gateway's own
// statements sent straight to the database (the relay's rules without HTTP and realtime). The
// sides take turns in slices of several seconds, so that whatever else the machine does at the
// time weighs on all of them alike.
//
// Parameters (environment): QM_LOAD_SECONDS (30 per side), QM_LOAD_ROOMS (100), QM_LOAD_RATE
// (1000 per s), QM_LOAD_SLICE_SECONDS (10), QM_LOAD_WARMUP_SECONDS (2): rows sent in the first
// seconds of each side are checked for loss and duplicates but left out of the latencies, which
// would otherwise measure connection set-up and cold caches rather than steady delivery.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "report/BenchResult.h"
#include "server/gateway/InsertRoute.h"
#include "server/gateway/PgConnection.h"
#include "server/gateway/PgListener.h"
#include "server/gateway/RelayConfig.h"
#include "server/gateway/RequestContext.h"
#include "support/RelayFixture.h"

namespace qm::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

struct Percentiles {
  double p50 = 0;
  double p90 = 0;
  double p95 = 0;
  double p99 = 0;
};
Percentiles percentiles(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))]; };
  return {at(0.50), at(0.90), at(0.95), at(0.99)};
}

// Shared bookkeeping of one phase. Everything runs on the test's single io_context thread.
struct Ledger {
  std::map<std::string, Clock::time_point> sentAt;  // row key -> send time
  std::map<std::string, int> expectedDeliveries;    // row key -> receivers
  std::map<std::pair<int, std::string>, int> received;  // (receiver, key) -> count
  std::vector<double> latencyMs;
  Clock::time_point measureFrom{};  // rows sent earlier are warm-up: counted, not timed
  long long sent = 0;
  long long failed = 0;
  // `arrived`: when the frame was read, before the test spent time decoding it.
  void deliver(int receiver, const std::string& key, Clock::time_point arrived = Clock::now()) {
    auto& n = received[{receiver, key}];
    ++n;
    auto it = sentAt.find(key);
    if (n == 1 && it != sentAt.end() && it->second >= measureFrom) {
      latencyMs.push_back(std::chrono::duration<double, std::milli>(arrived - it->second).count());
    }
  }
  long long deliveries() const {
    long long n = 0;
    for (const auto& [k, c] : received) n += c;
    return n;
  }
  long long unique() const { return static_cast<long long>(received.size()); }
  long long expected() const {
    long long n = 0;
    for (const auto& [k, c] : expectedDeliveries) n += c;
    return n;
  }
};

asio::awaitable<void> pause(Clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
}

// The stretches of time in which one side sends.
struct Window {
  Clock::time_point start;
  Clock::time_point end;
};

// A realtime client joined to its room's channel, recording every row notification.
asio::awaitable<void> socketClient(int index, Member m, bool v2, Ledger& ledger, int& ready, const bool& stop) {
  const auto& env = RelayEnv::get();
  auto ex = co_await asio::this_coro::executor;
  websocket::stream<beast::tcp_stream> ws(ex);
  co_await beast::get_lowest_layer(ws).async_connect(
      asio::ip::tcp::endpoint(asio::ip::make_address(env.host), static_cast<unsigned short>(std::stoi(env.port))),
      asio::use_awaitable);
  const std::string target = "/realtime/v1/websocket?apikey=" + env.key + "&x-room-id=" + m.keys.roomId +
                             "&x-relay-auth=" + m.keys.token() + "&x-device-id=" + m.device +
                             "&vsn=" + (v2 ? "2.0.0" : "1.0.0");
  co_await ws.async_handshake(env.host, target, asio::use_awaitable);
  const std::string topic = "realtime:room_" + m.keys.roomId;
  const nlohmann::json config = {
      {"broadcast", {{"self", false}, {"ack", false}}},
      {"postgres_changes", nlohmann::json::array({{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"},
                                                   {"filter", "room_id=eq." + m.keys.roomId}}})}};
  const nlohmann::json join = {{"config", config}};
  const std::string frame = v2 ? nlohmann::json::array({"1", "1", topic, "phx_join", join}).dump()
                               : nlohmann::json{{"topic", topic}, {"event", "phx_join"}, {"payload", join}, {"ref", "1"}, {"join_ref", "1"}}.dump();
  co_await ws.async_write(asio::buffer(frame), asio::use_awaitable);
  beast::flat_buffer buffer;
  auto lastBeat = Clock::now();
  int heartbeat = 100;
  // Reads until the phase ends; the test then stops the io_context with this read pending.
  while (!stop) {
    auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    const auto arrived = Clock::now();
    auto j = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    buffer.consume(buffer.size());
    const std::string event = frameEvent(j);
    if (event == "phx_reply" && framePayload(j).value("status", "") == "ok" && ready >= 0) {
      auto response = framePayload(j)["response"];
      if (response.contains("postgres_changes")) ++ready;
    } else if (event == "postgres_changes") {
      ledger.deliver(index, framePayload(j)["data"]["record"]["payload"]["k"].get<std::string>(), arrived);
    }
    if (Clock::now() - lastBeat > std::chrono::seconds(20)) {
      lastBeat = Clock::now();
      const std::string beat = v2 ? nlohmann::json::array({nullptr, std::to_string(++heartbeat), "phoenix", "heartbeat", nlohmann::json::object()}).dump()
                                  : nlohmann::json{{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", nlohmann::json::object()}, {"ref", std::to_string(++heartbeat)}}.dump();
      co_await ws.async_write(asio::buffer(beat), asio::as_tuple(asio::use_awaitable));
    }
  }
}

// Sends at `period` from `offset` into each window; stops at a window's end even when behind
// schedule (rows sent late would only be counted as lost). `send` is called with a running index.
template <typename Send>
asio::awaitable<void> paced(const std::vector<Window>& windows, Clock::duration offset, Clock::duration period,
                            Send send) {
  long long i = 0;
  for (const auto& w : windows) {
    for (auto next = w.start + offset; next < w.end && Clock::now() < w.end; next += period) {
      co_await pause(next - Clock::now());
      co_await send(i++);
    }
  }
}

// One keep-alive HTTP connection inserting a room's rows.
asio::awaitable<void> inserter(Member host, Member guest, const std::vector<Window>& windows, Clock::duration offset,
                               Clock::duration period, Ledger& ledger) {
  const auto& env = RelayEnv::get();
  auto ex = co_await asio::this_coro::executor;
  beast::tcp_stream stream(ex);
  co_await stream.async_connect(
      asio::ip::tcp::endpoint(asio::ip::make_address(env.host), static_cast<unsigned short>(std::stoi(env.port))),
      asio::use_awaitable);
  beast::flat_buffer buffer;
  auto send = [&](long long i) -> asio::awaitable<void> {
    const Member& who = i % 2 == 0 ? host : guest;
    const std::string key = host.keys.roomId + "/" + std::to_string(i);
    http::request<http::string_body> req{http::verb::post, "/rest/v1/messages", 11};
    req.set(http::field::host, env.host);
    const RestCaller caller = who.caller();
    for (const auto& [k, v] : caller.headers()) req.set(k, v);
    req.body() = nlohmann::json{{"room_id", who.keys.roomId}, {"device_id", who.device},
                                {"payload", {{"type", "event"}, {"id", randomId()}, {"k", key}}}}.dump();
    req.prepare_payload();
    ledger.sentAt[key] = Clock::now();
    ledger.expectedDeliveries[key] = 2;
    ++ledger.sent;
    co_await http::async_write(stream, req, asio::use_awaitable);
    http::response<http::string_body> res;
    co_await http::async_read(stream, buffer, res, asio::use_awaitable);
    if (res.result_int() != 201) {
      ++ledger.failed;
      ledger.expectedDeliveries.erase(key);
    }
  };
  co_await paced(windows, offset, period, send);
}

// Raw baseline: INSERT on plain connections into a table whose trigger NOTIFYs, LISTEN elsewhere.
asio::awaitable<void> rawInserter(std::unique_ptr<gateway::PgConnection> conn, int lane, const std::vector<Window>& windows,
                                  Clock::duration offset, Clock::duration period, Ledger& ledger) {
  auto send = [&](long long i) -> asio::awaitable<void> {
    const std::string key = std::to_string(lane) + "/" + std::to_string(i);
    ledger.sentAt[key] = Clock::now();
    ledger.expectedDeliveries[key] = 1;
    ++ledger.sent;
    std::vector<std::optional<std::string>> params{key};
    auto r = co_await conn->query("insert into load_raw.rows (k, payload) values ($1, '{\"type\":\"event\"}')", std::move(params));
    if (!r.ok()) {
      ++ledger.failed;
      ledger.expectedDeliveries.erase(key);
    }
  };
  co_await paced(windows, offset, period, send);
}

// The relay's rules without the gateway: on plain connections, the statements the gateway sends
// for an insert (request context, then the INSERT), each lane taking turns over its rooms; the
// announcements are read from the relay's notification channel. Isolates what the database's
// rules cost from what the gateway's HTTP and realtime add.
asio::awaitable<void> rulesInserter(std::unique_ptr<gateway::PgConnection> conn, int lane,
                                    const std::vector<std::pair<Member, Member>>& rooms, const std::vector<Window>& windows,
                                    Clock::duration offset, Clock::duration period, Ledger& ledger) {
  const gateway::Caller anonymous{"anon", nlohmann::json{{"role", "anon"}}};
  auto send = [&](long long i) -> asio::awaitable<void> {
    const auto& pair = rooms[static_cast<std::size_t>(i) % rooms.size()];
    const Member& who = (i / static_cast<long long>(rooms.size())) % 2 == 0 ? pair.first : pair.second;
    const std::string key = "rules/" + std::to_string(lane) + "/" + std::to_string(i);
    gateway::Request req{http::verb::post, "/rest/v1/messages", 11};
    const RestCaller caller = who.caller();
    for (const auto& [k, v] : caller.headers()) req.set(k, v);
    std::vector<gateway::PgQuery> statements;
    statements.push_back(gateway::requestContext(anonymous, req, "/messages", "127.0.0.1", std::chrono::seconds(8)));
    statements.push_back(gateway::PgQuery{
        gateway::buildInsertSql("public", "messages", {"room_id", "device_id", "payload"}, false),
        {nlohmann::json::array({{{"room_id", who.keys.roomId}, {"device_id", who.device},
                                 {"payload", {{"type", "event"}, {"id", randomId()}, {"k", key}}}}}).dump()}});
    ledger.sentAt[key] = Clock::now();
    ledger.expectedDeliveries[key] = 1;
    ++ledger.sent;
    auto results = co_await conn->pipeline(std::move(statements));
    if (!results.back().ok()) {
      ++ledger.failed;
      ledger.expectedDeliveries.erase(key);
    }
  };
  co_await paced(windows, offset, period, send);
}

// Reads the relay's announcements of rules-side rows until its connection is closed.
asio::awaitable<void> rulesReader(gateway::PgConnection& conn, Ledger& ledger) {
  try {
    for (;;) {
      auto batch = co_await conn.notifications();
      const auto arrived = Clock::now();
      for (const auto& n : batch) {
        auto note = nlohmann::json::parse(n.payload, nullptr, false);
        if (!note.is_object() || !note.contains("record")) continue;
        const auto& payload = note["record"]["payload"];
        if (!payload.is_object() || !payload.contains("k")) continue;
        const std::string key = payload["k"].get<std::string>();
        if (key.rfind("rules/", 0) == 0) ledger.deliver(0, key, arrived);
      }
    }
  } catch (const std::exception&) {
    // closed after its window
  }
}

// Listens on the relay's channel only around the rules side's windows: every stored row is
// announced there, and hearing the gateway side's rows too would load the test while it measures
// the gateway.
asio::awaitable<void> rulesListening(const std::vector<Window>& windows, Ledger& ledger, int& listening) {
  auto ex = co_await asio::this_coro::executor;
  for (const auto& w : windows) {
    co_await pause(w.start - std::chrono::milliseconds(500) - Clock::now());
    auto conn = co_await gateway::PgConnection::open(ex, RelayEnv::get().db);
    auto listen = co_await conn->query("LISTEN qm_realtime");
    if (!listen.ok()) co_return;
    ++listening;
    asio::co_spawn(ex, rulesReader(*conn, ledger), asio::detached);
    co_await pause(w.end + std::chrono::seconds(2) - Clock::now());
    conn->close();
    co_await pause(std::chrono::milliseconds(50));  // the reader leaves before the connection goes
  }
}

asio::awaitable<void> rawListen(gateway::PgListener& listener, bool& listening) {
  co_await listener.start();
  listening = true;
  co_await listener.run();
}

asio::awaitable<void> openConnection(std::string conninfo, std::unique_ptr<gateway::PgConnection>& slot) {
  slot = co_await gateway::PgConnection::open(co_await asio::this_coro::executor, conninfo);
}

class Load : public RelayFixture {};

TEST_F(Load, RowNotificationsUnderLoadAgainstRawNotify) {
  const int seconds = envInt("QM_LOAD_SECONDS", 30);
  const int rooms = envInt("QM_LOAD_ROOMS", 100);
  const int rate = envInt("QM_LOAD_RATE", 1000);
  const int sliceSeconds = std::clamp(envInt("QM_LOAD_SLICE_SECONDS", 10), 1, seconds);
  const auto warmup = std::chrono::seconds(std::clamp(envInt("QM_LOAD_WARMUP_SECONDS", 2), 0, sliceSeconds / 2));
  ScopedSetting unlimited(db, "message_rate_limit", "100000000");
  ScopedSetting bandwidth(db, "room_bandwidth_bytes", "100000000000");

  // Rooms with sockets for the gateway side, rooms of their own for the rules side.
  std::vector<std::pair<Member, Member>> pairs;
  std::vector<std::pair<Member, Member>> rulesPairs;
  for (int i = 0; i < rooms; ++i) {
    Member h = host();
    pairs.emplace_back(h, guestOf(h));
    Member r = host();
    rulesPairs.emplace_back(r, guestOf(r));
  }

  // The raw side: a table whose trigger NOTIFYs, as many connections as the gateway's pool has.
  db.query("create schema if not exists load_raw");
  db.query("create table if not exists load_raw.rows (id bigserial primary key, k text not null, payload jsonb)");
  db.query("create or replace function load_raw.announce() returns trigger language plpgsql as $$ begin "
           "perform pg_notify('load_raw', NEW.k); return null; end $$");
  db.query("drop trigger if exists announce on load_raw.rows");
  db.query("create trigger announce after insert on load_raw.rows for each row execute function load_raw.announce()");

  asio::io_context io;
  Ledger gateway;
  Ledger raw;
  int ready = 0;
  bool stop = false;
  for (int i = 0; i < rooms; ++i) {
    asio::co_spawn(io, socketClient(2 * i, pairs[i].first, i % 2 == 0, gateway, ready, stop), asio::detached);
    asio::co_spawn(io, socketClient(2 * i + 1, pairs[i].second, true, gateway, ready, stop), asio::detached);
  }
  Ledger rules;
  gateway::PgListener rawListener(io.get_executor(), RelayEnv::get().db, {"load_raw"},
                                [&](const gateway::PgNotification& n) { raw.deliver(0, n.payload); });
  bool rawListening = false;
  asio::co_spawn(io, rawListen(rawListener, rawListening), asio::detached);
  const int lanes = static_cast<int>(gateway::defaultDbPoolSize());
  std::vector<std::unique_ptr<gateway::PgConnection>> rawConns(lanes);
  std::vector<std::unique_ptr<gateway::PgConnection>> rulesConns(lanes);
  for (int i = 0; i < lanes; ++i) {
    asio::co_spawn(io, openConnection(RelayEnv::get().db, rawConns[i]), asio::detached);
    asio::co_spawn(io, openConnection(RelayEnv::get().db, rulesConns[i]), asio::detached);
  }
  auto allOpen = [&] {
    auto open = [](const auto& c) { return c != nullptr; };
    return std::all_of(rawConns.begin(), rawConns.end(), open) && std::all_of(rulesConns.begin(), rulesConns.end(), open);
  };
  const auto setupDeadline = Clock::now() + std::chrono::seconds(30);
  while ((ready < 2 * rooms || !rawListening || !allOpen()) && Clock::now() < setupDeadline) {
    io.run_one_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(ready, 2 * rooms) << "sockets joined";
  ASSERT_TRUE(rawListening && allOpen());

  // Slices in turn (gateway, rules, raw): each side sends for `seconds` in all.
  std::vector<Window> gatewayWindows;
  std::vector<Window> rulesWindows;
  std::vector<Window> rawWindows;
  auto at = Clock::now() + std::chrono::milliseconds(200);
  for (int done = 0; done < seconds; done += sliceSeconds) {
    const auto length = std::chrono::seconds(std::min(sliceSeconds, seconds - done));
    for (auto* side : {&gatewayWindows, &rulesWindows, &rawWindows}) {
      side->push_back({at, at + length});
      at += length;
    }
  }
  const auto end = at;
  gateway.measureFrom = gatewayWindows.front().start + warmup;
  rules.measureFrom = rulesWindows.front().start + warmup;
  raw.measureFrom = rawWindows.front().start + warmup;

  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(rooms) / rate));
  for (int i = 0; i < rooms; ++i) {
    asio::co_spawn(io, inserter(pairs[i].first, pairs[i].second, gatewayWindows, period * i / rooms, period, gateway),
                   asio::detached);
  }
  int rulesListeners = 0;
  asio::co_spawn(io, rulesListening(rulesWindows, rules, rulesListeners), asio::detached);
  const auto lanePeriod = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(lanes) / rate));
  for (int i = 0; i < lanes; ++i) {
    const auto offset = lanePeriod * i / lanes;
    asio::co_spawn(io, rawInserter(std::move(rawConns[i]), i, rawWindows, offset, lanePeriod, raw), asio::detached);
    asio::co_spawn(io, rulesInserter(std::move(rulesConns[i]), i, rulesPairs, rulesWindows, offset, lanePeriod, rules),
                   asio::detached);
  }
  while (Clock::now() < end) io.run_one_for(std::chrono::milliseconds(100));
  auto drained = [&] {
    return gateway.unique() >= gateway.expected() && rules.unique() >= rules.expected() && raw.unique() >= raw.expected();
  };
  const auto drainUntil = Clock::now() + std::chrono::seconds(10);
  while (!drained() && Clock::now() < drainUntil) io.run_one_for(std::chrono::milliseconds(50));
  stop = true;
  io.run_for(std::chrono::seconds(2));
  io.stop();
  db.query("drop schema load_raw cascade");

  const auto g = percentiles(gateway.latencyMs);
  const auto d = percentiles(rules.latencyMs);
  const auto r = percentiles(raw.latencyMs);
  std::printf("load: %d rooms, %d sockets, %d s per side in slices of %d s, target %d inserts/s\n", rooms, 2 * rooms,
              seconds, sliceSeconds, rate);
  std::printf("gateway: %lld inserts (%.0f/s), %lld refused, %lld of %lld deliveries, %lld duplicates\n", gateway.sent,
              double(gateway.sent) / seconds, gateway.failed, gateway.unique(), gateway.expected(),
              gateway.deliveries() - gateway.unique());
  std::printf("rules:   %lld inserts (%.0f/s), %lld refused, %lld of %lld notifications\n", rules.sent,
              double(rules.sent) / seconds, rules.failed, rules.unique(), rules.expected());
  std::printf("raw:     %lld inserts (%.0f/s), %lld of %lld notifications\n", raw.sent, double(raw.sent) / seconds,
              raw.unique(), raw.expected());
  auto ratio = [&](double x) { return r.p99 > 0 ? x / r.p99 : 0.0; };
  std::printf("insert-to-delivery latency after %lld s warm-up (ms):\n"
              "  gateway               p50 %.2f p90 %.2f p95 %.2f p99 %.2f\n"
              "  relay rules, no gateway p50 %.2f p90 %.2f p95 %.2f p99 %.2f\n"
              "  raw INSERT + NOTIFY   p50 %.2f p90 %.2f p95 %.2f p99 %.2f\n"
              "p99 ratio to raw: gateway %.2f (target <= 3), relay rules alone %.2f\n",
              static_cast<long long>(warmup.count()), g.p50, g.p90, g.p95, g.p99, d.p50, d.p90, d.p95, d.p99, r.p50,
              r.p90, r.p95, r.p99, ratio(g.p99), ratio(d.p99));
  // The same figures as result lines, for the table of scripts/bench.
  using bench::Target;
  bench::emitResult({"relay load: insert to delivery p50, gateway / raw INSERT + NOTIFY", g.p50, r.p50, "ms",
                     Target::none()});
  bench::emitResult({"relay load: insert to delivery p99, gateway / raw INSERT + NOTIFY", g.p99, r.p99, "ms",
                     Target::ratioAtMost(3)});
  bench::emitResult({"relay load: insert to notification p99, relay rules alone / raw", d.p99, r.p99, "ms",
                     Target::none()});

  std::map<int, long long> perReceiver;
  for (const auto& [key, count] : gateway.received) perReceiver[key.first] += 1;
  std::printf("sockets with deliveries: %zu of %d\n", perReceiver.size(), 2 * rooms);
  EXPECT_EQ(gateway.failed, 0);
  EXPECT_EQ(gateway.unique(), gateway.expected()) << "lost notifications";
  EXPECT_EQ(gateway.deliveries(), gateway.unique()) << "duplicated notifications";
  // The rate reached depends on the machine (2 shared cores here); it is reported above. The
  // floor only catches a gateway that stalls.
  EXPECT_GE(gateway.sent, static_cast<long long>(0.25 * rate * seconds)) << "the gateway stalled";
  EXPECT_EQ(rulesListeners, static_cast<int>(rulesWindows.size()));
  EXPECT_EQ(rules.failed, 0);
  EXPECT_EQ(rules.unique(), rules.expected());
  EXPECT_EQ(raw.unique(), raw.expected());
}

}  // namespace
}  // namespace qm::test
