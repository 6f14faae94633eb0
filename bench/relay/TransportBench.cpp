// Relay transport benchmark, run against a relay of scripts/with-relay. Reports ratios measured
// in one run:
//  1. a procedure call through the sync service (lane, room headers, JSON) against the same
//     request sent bare on a kept-alive connection to the same gateway endpoint;
//  2. envelope send to peer delivery over the realtime channel (p50/p99) against a raw
//     PostgreSQL INSERT + LISTEN/NOTIFY round trip on the relay's own database, and the same for
//     each of the relay's two delivery paths alone (the row notification and the broadcast).
//     The two installations run on loops of their own, as two processes would, so that the
//     receiver's arrivals can be told from the sender's. The latency distributions are drawn
//     in delivery-latency.svg next to the benchmark.
// QM_BENCH_QUICK=1 runs few iterations (a smoke run that judges no time).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include <boost/asio/connect.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "crypto/RelayCredentials.h"
#include "relay/LatencyBaseline.h"
#include "relay/PathArrivals.h"
#include "report/LatencyPlot.h"
#include "relay/SyncService.h"
#include "support/RelayDevice.h"
#include "util/CoreLoop.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using json = nlohmann::json;
using bench::millisSince;
using bench::sleepFor;
using bench::SteadyClock;

constexpr const char* kRoom = "bench-room";

// The same procedure call, sent bare with Beast on one kept-alive connection.
class BareCaller {
 public:
  BareCaller(asio::any_io_executor executor, HttpHeaders headers) : headers_(std::move(headers)), stream_(executor) {}

  asio::awaitable<void> open() {
    asio::ip::tcp::resolver resolver(stream_.get_executor());
    const auto endpoints = co_await resolver.async_resolve(kHost, port_, asio::use_awaitable);
    co_await stream_.async_connect(endpoints, asio::use_awaitable);
  }

  asio::awaitable<void> call() {
    http::request<http::string_body> request{http::verb::post, "/rest/v1/rpc/get_server_time", 11};
    request.set(http::field::host, std::string(kHost) + ":" + port_);
    for (const auto& [name, value] : headers_) request.set(name, value);
    request.body() = "{}";
    request.prepare_payload();
    co_await http::async_write(stream_, request, asio::use_awaitable);
    http::response<http::string_body> response;
    co_await http::async_read(stream_, buffer_, response, asio::use_awaitable);
    (void)json::parse(response.body());
  }

 private:
  static constexpr const char* kHost = "127.0.0.1";
  std::string port_ = std::to_string(test::relayPort());
  HttpHeaders headers_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

// The layers below the sync service, to show where a difference goes: the HTTP client alone
// (gate decision, pooled connection), then the relay client (session, headers, JSON).
asio::awaitable<void> httpClientCall(test::RelayDevice& device, const HttpHeaders& headers) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(std::getenv("QUILLMERE_RELAY_URL")) + "/rest/v1/rpc/get_server_time";
  request.headers = headers;
  request.body = "{}";
  const HttpResponse response = co_await device.http->request(std::move(request));
  (void)json::parse(response.body);
}

asio::awaitable<void> relayClientCall(test::RelayDevice& device, const HttpHeaders& roomHeaders) {
  (void)co_await device.relay->rpc("get_server_time", json::object(), roomHeaders);
}

// Through the read lane with the call's room headers, as every room procedure goes.
asio::awaitable<void> syncServiceCall(test::RelayDevice& device) {
  auto relay = device.relay;
  std::function<asio::awaitable<json>(HttpHeaders)> op = [relay](HttpHeaders headers) -> asio::awaitable<json> {
    co_return co_await relay->rpc("get_server_time", json::object(), std::move(headers));
  };
  CallTarget target{kRoom, std::nullopt, std::nullopt};
  (void)co_await device.sync->call<json>(std::move(target), false, std::nullopt, std::move(op));
}

struct CallTimes {
  std::vector<double> bare, http, relay, sync;
};

// Rounds of one call of each kind, so that a busy moment of the machine falls on all of them.
asio::awaitable<CallTimes> procedureRounds(test::RelayDevice& device, int rounds) {
  // Every variant sends the same request: the sign-in's token and the room headers of a call
  // without a secret, as the sync service makes them.
  const HttpHeaders roomHeaders{{"x-room-id", kRoom},
                                {"x-device-id", crypto::maskDeviceId(device.store->values.at("device_id"), std::nullopt)}};
  HttpHeaders headers{{"apikey", std::getenv("QUILLMERE_RELAY_KEY")},
                      {"Authorization", "Bearer " + co_await device.relay->accessToken()},
                      {"x-quillmere-keycard", std::getenv("QUILLMERE_CLIENT_KEYCARD")},
                      {"Content-Type", "application/json"},
                      {"Content-Profile", "public"}};
  headers.insert(headers.end(), roomHeaders.begin(), roomHeaders.end());

  BareCaller bare(co_await asio::this_coro::executor, headers);
  co_await bare.open();
  CallTimes times;
  for (int i = 0; i < rounds; ++i) {
    auto start = SteadyClock::now();
    co_await bare.call();
    times.bare.push_back(millisSince(start));
    start = SteadyClock::now();
    co_await httpClientCall(device, headers);
    times.http.push_back(millisSince(start));
    start = SteadyClock::now();
    co_await relayClientCall(device, roomHeaders);
    times.relay.push_back(millisSince(start));
    start = SteadyClock::now();
    co_await syncServiceCall(device);
    times.sync.push_back(millisSince(start));
  }
  co_return times;
}

// Envelopes sent by one loop and received on another.
struct Deliveries {
  std::mutex mutex;
  std::map<std::string, SteadyClock::time_point> sent;  // every envelope, when its send began
  std::vector<double> delivered;                         // to the receiver's feed, in ms
  std::size_t outstanding = 0;
};

asio::awaitable<void> sendEnvelopes(test::RelayDevice& sender, Deliveries& deliveries, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string id = newUuidV4();
    {
      std::lock_guard lock(deliveries.mutex);
      deliveries.sent[id] = SteadyClock::now();
      ++deliveries.outstanding;
    }
    json envelope = {{"type", "receipt"}, {"id", id}};
    (void)co_await sender.sync->sendEnvelope(std::move(envelope));
    co_await sleepFor(std::chrono::milliseconds(2));
  }
  for (int i = 0; i < 300; ++i) {
    {
      std::lock_guard lock(deliveries.mutex);
      if (deliveries.outstanding == 0) break;
    }
    co_await sleepFor(std::chrono::milliseconds(10));
  }
}

}  // namespace
}  // namespace qm

int main() {
  using namespace qm;
  if (!std::getenv("QUILLMERE_RELAY_DB")) {
    std::fprintf(stderr, "run under scripts/with-relay\n");
    return 2;
  }
  const bool quick = std::getenv("QM_BENCH_QUICK") != nullptr;
  const int rounds = quick ? 20 : 1000;
  const int messages = quick ? 30 : 1000;
  test::relaySql("update qm_private.relay_settings set value = '1000000' where key = 'message_rate_limit'");

  CoreLoop loop;  // the sender's
  CoreLoop guestLoop;
  loop.start();
  guestLoop.start();
  auto host = loop.call([&] { return std::make_unique<test::RelayDevice>(loop.executor()); });
  auto guest = guestLoop.call([&] { return std::make_unique<test::RelayDevice>(guestLoop.executor()); });

  // 1. Procedure round trips, warmed up first (sign-in, kept-alive connections).
  loop.runSync(host->sync->ensureSignIn());
  (void)loop.runSync(procedureRounds(*host, 5));
  const CallTimes calls = loop.runSync(procedureRounds(*host, rounds));
  bench::reportLatencies("transport: procedure call, sync service / bare request", calls.sync, calls.bare);
  bench::reportLatencies("transport: procedure call, of which http client / bare request", calls.http, calls.bare);
  bench::reportLatencies("transport: procedure call, of which relay client / bare request", calls.relay, calls.bare);

  // 2. Send to delivery over the channel of a paired room.
  const std::string room = newUuidV4();
  const std::string secret = "bench-" + newUuidV4();
  const std::string code = "BNCH-BNCH-" + newUuidV4().substr(0, 4);
  (void)loop.runSync(host->sync->createInvite(code, room, json::object(), json::object(), secret));
  (void)guestLoop.runSync(guest->sync->joinRoom(code));
  (void)loop.runSync(host->sync->connect(room, host->store->values.at("device_id"), std::nullopt, secret));
  (void)guestLoop.runSync(guest->sync->connect(room, guest->store->values.at("device_id"), std::nullopt, secret));

  Deliveries deliveries;
  bench::PathArrivals arrivals(guestLoop);
  Subscription received = guestLoop.call([&] {
    return guest->sync->incoming().subscribe([&](const json& item) {
      std::lock_guard lock(deliveries.mutex);
      const auto it = deliveries.sent.find(item.value("id", std::string()));
      if (it == deliveries.sent.end()) return;
      deliveries.delivered.push_back(millisSince(it->second));
      --deliveries.outstanding;
    });
  });
  loop.runSync(sendEnvelopes(*host, deliveries, messages));
  // Once the subscription is gone on the receiver's loop, nothing writes `deliveries` any more.
  guestLoop.call([&] { received = Subscription(); });
  const auto raw = loop.runSync(bench::rawNotify(messages, std::chrono::milliseconds(2)));
  const auto byRow = arrivals.latencies(deliveries.sent, bench::kRowPath);
  const auto byBroadcast = arrivals.latencies(deliveries.sent, bench::kBroadcastPath);
  bench::reportLatencies("transport: send to peer delivery / raw INSERT + NOTIFY", deliveries.delivered, raw);
  bench::reportLatencies("transport: row notification path / raw INSERT + NOTIFY", byRow, raw);
  bench::reportLatencies("transport: broadcast path / raw INSERT + NOTIFY", byBroadcast, raw);
  std::printf("delivered %zu of %d envelopes (%zu by row notification, %zu by broadcast)\n", deliveries.delivered.size(),
              messages, byRow.size(), byBroadcast.size());
  const auto plot = std::filesystem::path(QM_BENCH_OUTPUT_DIR) / "delivery-latency.svg";
  const bool drawn = bench::writeLatencyPlot(
      plot, "Send to peer delivery on loopback: the relay's two paths, " + std::to_string(messages) + " envelopes",
      {{"row notification (postgres_changes)", byRow},
       {"broadcast (direct_msg)", byBroadcast},
       {"delivered to the peer (first copy, verified)", deliveries.delivered},
       {"raw INSERT + NOTIFY on the relay's database", raw}});
  std::printf("%s %s\n", drawn ? "latency plot:" : "could not write the latency plot", plot.c_str());

  loop.call([&] { host.reset(); });
  guestLoop.call([&] { guest.reset(); });
  loop.stop();
  guestLoop.stop();
  test::relaySql("update qm_private.relay_settings set value = '300' where key = 'message_rate_limit'");
  return deliveries.delivered.size() == static_cast<std::size_t>(messages) ? 0 : 1;
}
