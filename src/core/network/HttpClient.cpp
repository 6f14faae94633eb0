#include "network/HttpClient.h"

#include <stdexcept>

#include "network/NetworkError.h"
#include "network/NetworkGate.h"
#include "network/Url.h"
#include "network/detail/ConnectionPool.h"
#include "network/detail/HttpExchange.h"

namespace qm {
namespace {

namespace asio = boost::asio;

// Host and the body framing are the client's to write: a caller's value could otherwise make
// the server read a different message than the one we think we sent.
bool isFramingHeader(std::string_view name) {
  const HttpHeaders framing{{"host", ""}, {"content-length", ""}, {"transfer-encoding", ""}};
  return findHeader(framing, name).has_value();
}

bool isIdempotent(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "PUT" || method == "DELETE";
}

Url checkedUrl(const HttpRequest& request) {
  auto url = parseUrl(request.url);
  if (!url || (url->scheme != "http" && url->scheme != "https")) throw std::invalid_argument("Invalid HTTP URL");
  validateMethod(request.method);
  for (const auto& [name, value] : request.headers) {
    validateHeader(name, value);
    if (isFramingHeader(name)) throw std::invalid_argument("HTTP header " + name + " is set by the client");
  }
  return *url;
}

}  // namespace

struct HttpClient::State {
  explicit State(std::shared_ptr<NetworkGate> g) : gate(std::move(g)), creator(gate->current()) {}

  std::shared_ptr<NetworkGate> gate;
  std::shared_ptr<const InstalledGate> creator;
  detail::ConnectionPool pool;
  ListenerRegistration onInstall;  // declared after gate: removed before the gate can go away
};

HttpClient::HttpClient(std::shared_ptr<NetworkGate> gate) : state_(std::make_shared<State>(std::move(gate))) {
  State* raw = state_.get();
  state_->onInstall = ListenerRegistration(*state_->gate, [raw] { raw->pool.clear(); });
}

HttpClient::~HttpClient() = default;

std::size_t HttpClient::idleConnections() const { return state_->pool.size(); }

void HttpClient::closeIdleConnections() { state_->pool.clear(); }

asio::awaitable<HttpResponse> HttpClient::request(HttpRequest request) {
  return perform(state_, std::move(request));
}

asio::awaitable<HttpResponse> HttpClient::perform(std::shared_ptr<State> state, HttpRequest request) {
  const Url url = checkedUrl(request);
  NetworkGate& gate = *state->gate;
  const Millis openLimit = request.openLimit.value_or(gate.timings().connectionOpenLimit);
  const Millis responseLimit = request.responseLimit.value_or(gate.timings().httpResponseLimit);

  for (int attempt = 0;; ++attempt) {
    // Asked for every request, pooled connection or not: a refusing mode must stop it here.
    GateDecision decision = co_await gate.decide(url.host, url.port, *state->creator);
    detail::PoolKey key{url.scheme, url.host, url.port, decision.mode};

    std::optional<Connection> pooled;
    if (attempt == 0) {
      pooled = state->pool.take(key, std::chrono::steady_clock::now(), gate.timings().pooledConnectionIdle);
    }
    const bool reused = pooled.has_value();
    Connection connection;
    if (reused) {
      connection = std::move(*pooled);
    } else {
      connection = co_await gate.connect(decision, url.scheme, url.host, url.port, openLimit);
    }

    bool responseStarted = false;
    try {
      auto result = co_await detail::exchange(connection.stream(), request, url, responseLimit, responseStarted);
      result.response.mode = connection.mode();
      // A gate installed meanwhile emptied the pool; this connection belongs to the old one.
      if (result.keepAlive && gate.current()->generation == decision.generation) {
        state->pool.put(std::move(key), std::move(connection), std::chrono::steady_clock::now());
      }
      co_return std::move(result.response);
    } catch (const NetworkError& error) {
      const bool staleKeptAlive = reused && !responseStarted && error.kind() == NetworkErrorKind::closed;
      if (!staleKeptAlive || !isIdempotent(request.method)) throw;
    }
  }
}

}  // namespace qm
