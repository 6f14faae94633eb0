/*
 * Runs the embedded Tor client's lifecycle and publishes each step into the shared TorStatus.
 * start() makes a PendingStart and spawns runStart(), which calls bringClientUp() and then either
 * records an error or calls onBootstrapped(). onBootstrapped() installs the gate on the SOCKS
 * port, looks up the exit address and starts the watchdog. generation_ ties asynchronous work to
 * the operation that began it: starts, newCircuit and stop each bump it, and code resuming after
 * an await compares its saved value before changing anything. onClientChange() mirrors the
 * client's bootstrap percentage only while followClientProgress_ is set.
 */
#include "network/tor/TorService.h"

#include <algorithm>
#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "network/AddressEcho.h"
#include "network/HttpClient.h"
#include "network/NetworkLimits.h"
#include "network/detail/Dial.h"
#include "util/Log.h"
#include "util/Spawn.h"

namespace qm {

namespace asio = boost::asio;

namespace {

// Prefixes of the two audit lines refreshExitIp writes: one before a found address, the other
// before the SOCKS host and port when no service answered.
constexpr std::string_view kExitAuditFound = "[TOR EXIT IP AUDIT] \xE2\x9D\xA4\xEF\xB8\x8F -> Current Tor Public Exit IP: ";
constexpr std::string_view kExitAuditNone = "[TOR EXIT IP AUDIT] \xF0\x9F\x8C\x90 Exit IP Check: Tor SOCKS5 Tunnel active on ";

// The progress shown while a start waits: the client's own percentage, kept between 1 and 99 so
// that the gate's refusal still reads "Tor Bootstrapping N%".
int startingProgress(int clientPercent) { return std::clamp(clientPercent, 1, 99); }

// Anything outside 1..65535 maps to 0, which callers read as no port; for example, -1 and 70000
// both give 0.
std::uint16_t asPort(int port) { return port >= 1 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0; }

}  // namespace

// The start in progress. Every caller, the first included, waits on it, so a caller that goes
// away never takes the start down with it.
struct TorService::PendingStart {
  // The expiry is time_point::max(), so a wait ends only when resolve() cancels the timer.
  explicit PendingStart(asio::any_io_executor executor)
      : wake(std::move(executor), std::chrono::steady_clock::time_point::max()) {}
  std::optional<bool> result;
  // Never re-armed: cancelling it wakes every waiter at once.
  asio::steady_timer wake;

  // as_tuple hands the cancellation back as an error instead of throwing, and the loop waits again
  // if no result has been set yet.
  static asio::awaitable<bool> wait(std::shared_ptr<PendingStart> self) {
    while (!self->result) co_await self->wake.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return *self->result;
  }
  void resolve(bool value) {
    // Only the first resolution counts; later calls from stop(), runStart or the destructor change
    // nothing.
    if (result) return;
    result = value;
    wake.cancel();
  }
};

std::shared_ptr<TorService> TorService::create(Setup setup) {
  std::shared_ptr<TorService> service(new TorService(std::move(setup)));
  std::weak_ptr<TorService> weak = service;
  // The listener captures a weak pointer, so the registration does not keep the service alive.
  service->clientListener_ = ListenerRegistration(*service->client_, [weak] {
    if (auto self = weak.lock()) self->onClientChange();
  });
  return service;
}

TorService::TorService(Setup setup)
    : executor_(setup.executor),
      status_(std::move(setup.status)),
      gate_(std::move(setup.gate)),
      settings_(std::move(setup.secureStore), setup.timings),
      client_(std::move(setup.client)),
      exitEchoUrls_(std::move(setup.exitEchoUrls)),
      fallbackSocksPort_(setup.fallbackSocksPort),
      ensureRelaySession_(std::move(setup.ensureRelaySession)),
      timings_(setup.timings),
      watchdog_(setup.executor) {
  // Before the client has started, this publishes the fallback port.
  publish([this](TorSnapshot& s) { s.socksPort = asPort(socksPort()); });
}

TorService::~TorService() {
  // Resolves a start still under way as false, so its waiters are not left on a timer that would
  // otherwise never fire.
  if (pending_) pending_->resolve(false);
}

template <class Change>
void TorService::publish(Change change) {
  // Copies the whole snapshot and publishes it again, so fields the change does not touch keep
  // their values.
  TorSnapshot next = status_->snapshot();
  change(next);
  status_->update(std::move(next));
}

int TorService::socksPort() const {
  // A client that has not started, is disabled, or reports port 0 gives the fallback port.
  if (client_->started() && client_->enabled() && client_->port() >= 1) return client_->port();
  return fallbackSocksPort_;
}

asio::awaitable<bool> TorService::start() {
  auto self = shared_from_this();
  const TorState state = snapshot().state;
  // The published state and the client must both say bootstrapped; a stale bootstrapped state
  // falls through to a new start.
  if (state == TorState::bootstrapped && client_->bootstrapped()) co_return true;
  // A start is joined only when one is pending. A `starting` state without one, as watchdogTick
  // leaves it, begins a new start.
  if (state == TorState::starting && pending_) co_return co_await PendingStart::wait(pending_);

  auto pending = std::make_shared<PendingStart>(executor_);
  pending_ = pending;
  const std::uint64_t generation = ++generation_;
  publish([](TorSnapshot& s) {
    s.state = TorState::starting;
    // The progress stays at 10 until bringClientUp reads the client's own percentage.
    s.progress = 10;
    s.lastError.clear();
  });
  // Fail-closed from here: the gate refuses while the state is `starting`.
  gate_->install(0);
  // runStart runs detached, so a caller that goes away only stops waiting and does not end the
  // start.
  spawnDetached(executor_, runStart(pending, generation), "TorService: start");
  co_return co_await PendingStart::wait(pending);
}

asio::awaitable<void> TorService::runStart(std::shared_ptr<PendingStart> pending, std::uint64_t generation) {
  auto self = shared_from_this();
  std::string failure;
  try {
    co_await bringClientUp(generation);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // stop() (or a later start) took over meanwhile; it has answered this start's callers.
  if (generation != generation_) co_return;
  // Read after bringClientUp, which may have passed over an unavailable client; port 0 fails the
  // start even though nothing threw.
  const int port = socksPort();
  if (failure.empty() && asPort(port) == 0) {
    failure = "Embedded Tor process started, but invalid SOCKS port: " + std::to_string(port);
  }
  if (!failure.empty()) {
    publish([&](TorSnapshot& s) {
      s.state = TorState::error;
      // For example, the published error is "Failed to initialize built-in Tor engine: " followed
      // by the exception's message.
      s.lastError = std::string(kTorStartFailedPrefix) + failure;
    });
    // The gate keeps the refusal start() installed.
    finishStart(pending, false);
    co_return;
  }
  // The gate is installed and the state is bootstrapped before the waiters are resumed with true.
  onBootstrapped(port);
  finishStart(pending, true);
  co_return;
}

asio::awaitable<void> TorService::bringClientUp(std::uint64_t generation) {
  // The flag is cleared only while this start is still current, so a newer start keeps following.
  auto stopFollowing = [this, generation] {
    if (generation == generation_) followClientProgress_ = false;
  };
  try {
    client_->initialize();
    co_await client_->enable();
    // A stop or a later start came during enable(), so the progress is left to it.
    if (generation != generation_) co_return;
    const std::optional<int> clientProgress = client_->bootstrapProgress();
    // The client's percentage clamped to 1..99, or 50 when it reports none: 0 shows as 1, and 100
    // as 99.
    publish([&](TorSnapshot& s) { s.progress = clientProgress ? startingProgress(*clientProgress) : 50; });
    // From here onClientChange() updates the progress until isReady() returns.
    followClientProgress_ = true;
    co_await client_->isReady();
    stopFollowing();
  } catch (const TorClientUnavailable& e) {
    // The client cannot be loaded at all: carry on with the fallback port.
    stopFollowing();
    // The error is not rethrown, so runStart goes on and checks socksPort().
    log::debug(std::string("TorService: no embedded client, using the fallback port: ") + e.what());
  } catch (...) {
    stopFollowing();
    // Other errors reach runStart, which records them as the start's failure.
    throw;
  }
}

void TorService::finishStart(const std::shared_ptr<PendingStart>& pending, bool result) {
  pending->resolve(result);
  // pending_ is cleared only if it still holds this start, so a newer start's PendingStart stays.
  if (pending_ == pending) pending_.reset();
}

void TorService::onBootstrapped(int port) {
  gate_->install(port);
  publish([&](TorSnapshot& s) {
    s.state = TorState::bootstrapped;
    s.progress = 100;
    s.socksPort = asPort(port);
  });
  log::audit("TOR: [A-to-Z NETWORK AUDIT ACTIVE] Embedded Tor SOCKS5 proxy listening on " + snapshot().socksHost + ":" +
             std::to_string(port) + ". All app traffic 100% protected.");
  auto self = shared_from_this();
  // These tasks run detached, so onBootstrapped returns without waiting for the network.
  if (ensureRelaySession_) spawnDetached(executor_, ensureRelaySession_(), "TorService: relay session");
  spawnDetached(executor_, [](std::shared_ptr<TorService> service) -> asio::awaitable<void> {
    (void)co_await service->refreshExitIp();
  }(self), "TorService: exit address");
  // The retry belongs to this start: a service gone, stopped or started again meanwhile skips it.
  spawnDetached(executor_, [](std::weak_ptr<TorService> weak, asio::any_io_executor executor, Millis delay,
                              std::uint64_t generation) -> asio::awaitable<void> {
    // Everything the coroutine needs comes in as parameters, which live in its frame; captures
    // would die with the temporary lambda.
    asio::steady_timer timer(executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
    auto service = weak.lock();
    if (!service || service->generation_ != generation) co_return;
    const TorSnapshot& now = service->snapshot();
    // The retry runs only when the first lookup published no address and the service is still
    // bootstrapped.
    if (now.exitIp || now.state != TorState::bootstrapped) co_return;
    (void)co_await service->refreshExitIp();
  }(weak_from_this(), executor_, timings_.torExitIpRetry, generation_), "TorService: exit address retry");
  startWatchdog();
}

void TorService::startWatchdog() {
  std::weak_ptr<TorService> weak = weak_from_this();
  // A weak pointer, so the periodic timer does not keep the service alive.
  watchdog_.start(timings_.torWatchdog, [weak] {
    if (auto self = weak.lock()) self->watchdogTick();
  });
}

void TorService::watchdogTick() {
  // Acts only when the published state says bootstrapped but the client no longer does.
  if (snapshot().state != TorState::bootstrapped || client_->bootstrapped()) return;
  // With `starting` published and no pending start, start() begins a fresh one, which installs a
  // refusing gate.
  publish([](TorSnapshot& s) { s.state = TorState::starting; });
  spawnDetached(executor_, [](std::shared_ptr<TorService> self) -> asio::awaitable<void> {
    (void)co_await self->start();
  }(shared_from_this()), "TorService: watchdog restart");
}

void TorService::onClientChange() {
  // Ignored unless a start is waiting for readiness; a client that reports no percentage leaves
  // the progress as it is.
  if (!followClientProgress_ || snapshot().state != TorState::starting) return;
  const std::optional<int> clientProgress = client_->bootstrapProgress();
  if (!clientProgress) return;
  publish([&](TorSnapshot& s) { s.progress = startingProgress(*clientProgress); });
}

asio::awaitable<void> TorService::stop() {
  auto self = shared_from_this();
  watchdog_.stop();
  // Pending starts, new circuits and exit lookups see the change and leave the state alone.
  ++generation_;
  followClientProgress_ = false;
  if (auto pending = std::exchange(pending_, nullptr)) pending->resolve(false);
  try {
    // A failure here is only logged; the direct gate and the `disabled` state still follow.
    client_->disable();
  } catch (const std::exception& e) {
    log::debug(std::string("TorService: disabling the client failed: ") + e.what());
  }
  gate_->install(0);
  publish([this](TorSnapshot& s) {
    s.state = TorState::disabled;
    s.progress = 0;
    s.exitIp.reset();
    s.socksPort = asPort(socksPort());
  });
  co_return;
}

asio::awaitable<bool> TorService::newCircuit() {
  auto self = shared_from_this();
  if (snapshot().state != TorState::bootstrapped) co_return false;
  // A fresh generation, so an earlier start's exit lookup or retry that ends meanwhile reports
  // nothing.
  const std::uint64_t generation = ++generation_;
  // The progress stays 100: the gate's refusal reads as a disconnected circuit meanwhile.
  publish([](TorSnapshot& s) { s.state = TorState::starting; });
  // Any failure below is only logged; unless overtaken, the service returns to bootstrapped and
  // reports true.
  try {
    co_await client_->setDormant(true);
    co_await client_->setDormant(false);
    co_await client_->requestNewCircuits();
    co_await client_->isReady();
  } catch (const std::exception& e) {
    log::debug(std::string("TorService: new circuit: ") + e.what());
  }
  // A stop or start overtook the circuit change and now owns the gate and the state.
  if (generation != generation_) co_return false;
  const int port = socksPort();
  gate_->install(port);
  publish([&](TorSnapshot& s) {
    s.state = TorState::bootstrapped;
    s.socksPort = asPort(port);
  });
  (void)co_await refreshExitIp();
  co_return true;
}

asio::awaitable<std::optional<std::string>> TorService::refreshExitIp() {
  auto self = shared_from_this();
  const int port = socksPort();
  if (snapshot().state != TorState::bootstrapped || port < 1) co_return std::nullopt;
  // Starts as offline, so a failed read of the setting sends no request.
  bool offline = true;
  try {
    offline = co_await settings_.isOfflineModeEnabled();
  } catch (const std::exception& e) {
    // Without the flag no request may go out; the address stays as it was.
    log::debug(std::string("TorService: exit address: ") + e.what());
  }
  // Offline: returns the address already published, possibly nullopt.
  if (offline) co_return snapshot().exitIp;

  // A lookup overtaken by a stop, a start or a new circuit reports nothing: its answer may
  // belong to a circuit (or a mode) that is gone.
  const std::uint64_t generation = generation_;
  const bool reachable = co_await isSocksReachable();
  if (!reachable) {
    if (generation != generation_) co_return std::nullopt;
    // An unreachable port publishes the placeholder instead of an address.
    publish([](TorSnapshot& s) { s.exitIp = std::string(kTorExitPlaceholder); });
    co_return std::string(kTorExitPlaceholder);
  }
  // The services are tried in order, and the first accepted answer wins.
  for (const auto& url : exitEchoUrls_) {
    try {
      // A new client per service, its connection decided by the gate like any other.
      HttpClient client(gate_);
      HttpRequest request;
      request.url = url;
      // The same limit applies to opening the connection and to the response.
      request.openLimit = timings_.exitIpRequest;
      request.responseLimit = timings_.exitIpRequest;
      request.maxBodyBytes = limits::kMaxAddressEchoBytes;
      const HttpResponse response = co_await client.request(std::move(request));
      if (generation != generation_) co_return std::nullopt;
      // An answer that did not travel through Tor (the mode changed meanwhile) would show this
      // machine's own address as the exit's.
      if (response.mode != GateMode::tor) continue;
      // An answer that acceptAddressEcho rejects moves on to the next service.
      if (auto address = acceptAddressEcho(response.status, response.body)) {
        publish([&](TorSnapshot& s) { s.exitIp = *address; });
        log::audit(std::string(kExitAuditFound) + *address);
        co_return address;
      }
    } catch (const std::exception&) {
      // Errors of the lookup are swallowed; the next service is tried.
    }
  }
  // Reached when no service gave an address that was accepted.
  log::audit(std::string(kExitAuditNone) + snapshot().socksHost + ":" + std::to_string(port));
  co_return std::nullopt;
}

asio::awaitable<bool> TorService::isSocksReachable() {
  auto self = shared_from_this();
  // A client that has not started gives false without a probe, even if a Tor listens on the
  // fallback port.
  if (!client_->started()) co_return false;
  const std::uint16_t port = asPort(socksPort());
  if (port == 0) co_return false;
  const std::string host = snapshot().socksHost;
  const auto deadline = std::chrono::steady_clock::now() + timings_.torPortProbe;
  try {
    detail::TcpStream probe = co_await detail::connectToAddress(host, port, deadline, NetworkErrorKind::proxy);
    // A completed connection only shows that something listens, so it is closed at once.
    probe.close();
  } catch (const std::exception&) {
    co_return false;
  }
  co_return true;
}

}  // namespace qm
