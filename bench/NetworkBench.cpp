// One HTTP request through HttpClient (URL check, gate decision with its three store reads,
// kept-alive pool, Beast exchange) against a bare Beast request on a kept-alive connection to
// the same loopback server. Both run on the core loop, interleaved in the same batches; the
// counters report microseconds per request and the ratios.
#include <benchmark/benchmark.h>

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "network/HttpClient.h"
#include "network/NetworkGate.h"
#include "platform/FileSecureStore.h"
#include "report/BenchResult.h"
#include "support/FakeSecureStore.h"
#include "support/TempDir.h"
#include "support/network/LoopbackServer.h"
#include "util/CoreLoop.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

// Each benchmark iteration sends 200 requests down each of the three paths, 600 in all. This
// spreads the cost of one runSync hand-off over the whole batch.
constexpr int kBatch = 200;
// The loopback server returns this fixed body for every request. Both request helpers throw when
// the body is empty, so it must not be empty.
const char* kBody = R"({"room_id":"3f2a6c1e-0b7d-4c1e-9a55-2f0c1d9e8b7a","ok":true,"server_seq":1234})";

// Holds the elapsed time summed over every batch, one total per path. Each total is later divided
// by the per-path request count.
struct Totals {
  Clock::duration bare{};
  Clock::duration memory{};
  Clock::duration file{};
};

// Sends GET with HTTP version 11 (1.1) on the stream that is already connected and reads the whole
// reply, so no connect is timed. An empty body throws, so a broken exchange is never counted as a
// fast one.
asio::awaitable<void> bareRequest(beast::tcp_stream& stream, const std::string& host) {
  http::request<http::empty_body> request{http::verb::get, "/rest/v1/rpc/check_room_access", 11};
  request.set(http::field::host, host);
  co_await http::async_write(stream, request, asio::use_awaitable);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  co_await http::async_read(stream, buffer, response, asio::use_awaitable);
  if (response.body().empty()) throw std::runtime_error("empty reply");
}

// Only the URL is set on the request. Everything else on the path (gate, pool, exchange) is left
// to HttpClient.
asio::awaitable<void> clientRequest(qm::HttpClient& client, const std::string& url) {
  qm::HttpRequest request;
  request.url = url;
  const auto response = co_await client.request(std::move(request));
  if (response.body.empty()) throw std::runtime_error("empty reply");
}

void BM_HttpClientAgainstBareBeast(benchmark::State& state) {
  // The handler ignores the request and returns kBody every time, so all three paths receive
  // identical replies.
  qm::test::LoopbackServer server([](const qm::test::ServerRequest&) { return qm::test::ServerReply::text(kBody); });
  qm::test::TempDir dir;
  qm::CoreLoop loop;
  // The loop must be running before any loop.call or loop.runSync below, because both hand work to
  // it.
  loop.start();
  const std::string url = server.url("http", "127.0.0.1", "/rest/v1/rpc/check_room_access");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());

  auto memoryStore = std::make_shared<qm::test::FakeSecureStore>();
  auto fileStore = std::make_shared<qm::FileSecureStore>(dir / "store.json");
  auto tor = std::make_shared<qm::TorStatus>();
  auto tls = std::make_shared<qm::TlsTrust>();
  // Builds each gate and client on the core loop thread. The two clients share the tor and tls
  // objects and differ only in the store passed in.
  auto makeClient = [&](std::shared_ptr<qm::SecureStore> store) {
    return loop.call([&] {
      auto gate = qm::NetworkGate::create({store, tor, tls, qm::Timings{}, {}});
      return std::make_shared<qm::HttpClient>(gate);
    });
  };
  // Both stores hold the same two keys, written directly into the fake and through awaited writes
  // into the file store. The client paths then differ only in the store backend.
  memoryStore->values = {{"qm_tor_choice_made", "true"}, {"qm_tor_enabled", "false"}};
  loop.runSync([](std::shared_ptr<qm::FileSecureStore> store) -> asio::awaitable<void> {
    co_await store->write("qm_tor_choice_made", "true");
    co_await store->write("qm_tor_enabled", "false");
  }(fileStore));
  auto memoryClient = makeClient(memoryStore);
  auto fileClient = makeClient(fileStore);
  // Connected once before any timing. It is held in a shared_ptr so it can be passed by value into
  // the batch coroutine and released later on the loop.
  auto bare = loop.runSync([](uint16_t port) -> asio::awaitable<std::shared_ptr<beast::tcp_stream>> {
    auto stream = std::make_shared<beast::tcp_stream>(co_await asio::this_coro::executor);
    co_await stream->async_connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                   asio::use_awaitable);
    co_return stream;
  }(server.port()));

  Totals totals;
  std::int64_t requests = 0;
  for (auto _ : state) {
    // The lambda captures nothing, so its arguments are copied into the coroutine frame and
    // outlive the lambda temporary. totals goes in by value and comes back as the result, which
    // carries the sum across iterations.
    totals = loop.runSync([](Totals sum, std::shared_ptr<beast::tcp_stream> stream, std::shared_ptr<qm::HttpClient> mem,
                             std::shared_ptr<qm::HttpClient> file, std::string hostHeader,
                             std::string target) -> asio::awaitable<Totals> {
      // The three paths take turns in each round, so any drift in machine load during a batch
      // affects them alike.
      for (int i = 0; i < kBatch; ++i) {
        auto t0 = Clock::now();
        co_await bareRequest(*stream, hostHeader);
        auto t1 = Clock::now();
        co_await clientRequest(*mem, target);
        auto t2 = Clock::now();
        co_await clientRequest(*file, target);
        auto t3 = Clock::now();
        sum.bare += t1 - t0;
        sum.memory += t2 - t1;
        sum.file += t3 - t2;
      }
      co_return sum;
    }(totals, bare, memoryClient, fileClient, host, url));
    // Counts requests per path, not the 600 sent per iteration. This is the divisor for each
    // total.
    requests += kBatch;
  }

  // Total time in microseconds divided by requests. For example, 2 s of bare time over 10000
  // requests gives 200 us.
  const auto micros = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / double(requests);
  };
  state.counters["bare_us"] = micros(totals.bare);
  state.counters["client_memory_store_us"] = micros(totals.memory);
  state.counters["client_file_store_us"] = micros(totals.file);
  // Per-request time relative to bare. For example, 300 us through the client against 200 us bare
  // gives 1.5.
  state.counters["ratio_memory_store"] = micros(totals.memory) / micros(totals.bare);
  state.counters["ratio_file_store"] = micros(totals.file) / micros(totals.bare);

  // The clients and the bare stream are released on the loop's own thread before it stops, so
  // their teardown runs where their I/O ran.
  loop.call([&] {
    memoryClient.reset();
    fileClient.reset();
    bare.reset();
  });
  loop.stop();
}
// Runs for at least 2 seconds of measured time and reports in milliseconds.
BENCHMARK(BM_HttpClientAgainstBareBeast)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints as usual and keeps the counters of the measured run (not of the runs that only
// choose an iteration count) for the report.
class CounterReporter : public benchmark::ConsoleReporter {
 public:
  // Only error-free iteration runs overwrite counters_, so the last such run's counters are kept.
  // Console output is unchanged.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) counters_ = run.counters;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns 0 for a counter that was never recorded, for example when the benchmark was filtered
  // out or failed.
  double counter(const char* name) const {
    const auto it = counters_.find(name);
    return it == counters_.end() ? 0 : static_cast<double>(it->second);
  }

 private:
  benchmark::UserCounters counters_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CounterReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  using qm::bench::Target;
  // The bare time is read once and serves as the baseline for both result lines.
  const double bare = reporter.counter("bare_us");
  qm::bench::emitResult({"network: HTTP request through HttpClient (store in memory) vs bare Beast",
                         reporter.counter("client_memory_store_us"), bare, "us", Target::none()});
  qm::bench::emitResult({"network: HTTP request through HttpClient (store on file) vs bare Beast",
                         reporter.counter("client_file_store_us"), bare, "us", Target::none()});
  return 0;
}
