/*
 * decide() reads the stored flags within the decision limit, then the Tor snapshot, and either
 * audits and throws GateRefusal or returns a direct or Tor decision. connect() audits the attempt,
 * opens TCP directly or through the SOCKS5 proxy, and adds TLS for secure schemes.
 * openConnection() chains the two against the gate that is current at the call. install() swaps
 * the immutable InstalledGate in current_ for one with the next generation. Each coroutine holds a
 * shared_ptr to the gate while it waits.
 */
#include "network/NetworkGate.h"

#include <optional>

#include <boost/asio/this_coro.hpp>

#include "network/NetworkError.h"
#include "network/Url.h"
#include "network/detail/ConnectionStream.h"
#include "network/detail/Dial.h"
#include "network/detail/Socks5.h"
#include "network/detail/TlsAccess.h"
#include "util/Log.h"
#include "util/WithTimeout.h"

namespace qm {

namespace asio = boost::asio;

std::shared_ptr<NetworkGate> NetworkGate::create(Setup setup) {
  return std::shared_ptr<NetworkGate>(new NetworkGate(std::move(setup)));
}

NetworkGate::NetworkGate(Setup setup)
    : settings_(std::move(setup.secureStore), setup.timings),
      tor_(std::move(setup.tor)),
      tls_(std::move(setup.tls)),
      timings_(setup.timings),
      clock_(setup.clock),
      directAddress_(std::move(setup.addressEchoUrls)),
      current_(std::make_shared<const InstalledGate>(InstalledGate{0, "127.0.0.1", 1})) {}

void NetworkGate::install(int proxyPort) {
  current_ = std::make_shared<const InstalledGate>(InstalledGate{proxyPort, "127.0.0.1", current_->generation + 1});
  notify();
}

asio::awaitable<GateFlags> NetworkGate::storedFlags() {
  auto read = settings_.networkChoice();
  const SettingsStore::NetworkChoice choice = co_await withTimeout(std::move(read), timings_.gateDecisionLimit);
  co_return GateFlags{choice.offlineMode, choice.choiceMade, choice.torEnabled};
}

asio::awaitable<GateDecision> NetworkGate::decide(std::string host, std::uint16_t port, const InstalledGate& creator) {
  // Keep the gate alive across the store reads even if its owner lets go meanwhile.
  auto self = shared_from_this();
  std::optional<GateFlags> stored;
  try {
    // Assigned inside the try so that only a store timeout becomes a refusal; other store errors
    // pass through to the caller.
    stored = co_await storedFlags();
  } catch (const TimeoutError&) {
    // A store that does not answer must not hold the caller up, nor let anything through.
    const std::string message(kSettingsUnansweredRefusal);
    audit(GateMode::failClosed, host, port, AuditContext{.failClosedReason = "Network Settings Unavailable"}, message);
    throw GateRefusal(message, creator.refusalPort());
  }
  const GateFlags flags = *stored;
  const TorSnapshot& tor = tor_->snapshot();
  const GateMode mode = decideGateMode(flags, tor.state);
  if (refusesEverything(mode)) {
    std::string message = refusalMessage(mode, tor.progress);
    audit(mode, host, port, AuditContext{.torProgress = tor.progress}, message);
    // Only fail-closed reports a port. A creator installed on 9050 reports 9050, while a direct
    // creator (0) or an out-of-range port reports 0. Offline and the other refusing modes always
    // report 0.
    const std::uint16_t reportedPort = mode == GateMode::failClosed ? creator.refusalPort() : 0;
    throw GateRefusal(message, reportedPort);
  }
  // The generation is read from current_ after the awaits, not from creator.
  co_return GateDecision{mode, tor.socksHost, tor.socksPort, current_->generation};
}

asio::awaitable<Connection> NetworkGate::connect(const GateDecision& decision, std::string scheme, std::string host,
                                                 std::uint16_t port, Millis openLimit) {
  auto self = shared_from_this();
  auto executor = co_await asio::this_coro::executor;
  // One absolute deadline is shared by resolve, TCP, SOCKS and TLS, so the steps together stay
  // within openLimit.
  const auto deadline = std::chrono::steady_clock::now() + openLimit;

  if (decision.mode == GateMode::direct) {
    // The lookup's own hosts are excluded so that its requests do not start it again.
    if (!directAddress_.isLookupHost(host)) directAddress_.startIfNeeded(self, executor);
    audit(GateMode::direct, host, port, AuditContext{.directPublicIp = directAddress_.directPublicIp()});
  } else {
    audit(GateMode::tor, host, port, AuditContext{.torExitIp = tor_->exitIp(), .torProgress = 100});
  }

  std::optional<detail::TcpStream> opened;
  if (decision.mode == GateMode::tor) {
    // A failure to reach the SOCKS port is reported as a proxy error rather than a connect error.
    auto toProxy = co_await detail::connectToAddress(decision.socksHost, decision.socksPort, deadline,
                                                     NetworkErrorKind::proxy);
    opened.emplace(std::move(toProxy));
    // The SOCKS5 handshake runs on the proxy stream for the target host and port before TLS or
    // use.
    co_await detail::socks5Connect(*opened, host, port, deadline);
  } else {
    auto toTarget = co_await detail::connectByName(host, port, deadline);
    opened.emplace(std::move(toTarget));
  }
  detail::TcpStream tcp = std::move(*opened);

  std::unique_ptr<detail::ConnectionStream> stream;
  if (isSecureScheme(scheme)) {
    auto tls = co_await detail::startTls(std::move(tcp), detail::TlsAccess::context(*tls_), host, deadline);
    // Clears the open deadline so that it cannot cut off reads and writes after the connection is
    // handed out.
    boost::beast::get_lowest_layer(tls).expires_never();
    stream = std::make_unique<detail::ConnectionStream>(std::move(tls));
  } else {
    tcp.expires_never();
    stream = std::make_unique<detail::ConnectionStream>(std::move(tcp));
  }
  co_return Connection(std::move(stream), decision.mode);
}

void NetworkGate::audit(GateMode mode, std::string_view host, std::uint16_t port, const AuditContext& context,
                        std::string refusal) {
  log::audit(auditLine(mode, host, port, context));
  // Opened connections are recorded with an empty refusal text; refusals carry the message that
  // was thrown.
  auditLog_.record(GateAuditRecord{clock_->now(), std::string(host), port, mode, std::move(refusal)});
}

asio::awaitable<GateMode> NetworkGate::modeNow() {
  auto self = shared_from_this();
  const GateFlags flags = co_await storedFlags();
  co_return decideGateMode(flags, tor_->state());
}

asio::awaitable<Connection> NetworkGate::openConnection(std::string scheme, std::string host, std::uint16_t port) {
  auto self = shared_from_this();
  // Captured before awaiting so that an install() during decide() does not change which gate's
  // port a refusal reports.
  const auto creator = current_;
  GateDecision decision = co_await decide(host, port, *creator);
  co_return co_await connect(decision, std::move(scheme), std::move(host), port,
                             timings_.connectionOpenLimit);
}

}  // namespace qm
