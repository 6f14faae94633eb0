// The one decision point for every outgoing connection of the process. At each attempt it reads
// the stored network flags and the live Tor state and either refuses locally (offline, awaiting
// the first-run choice, fail-closed) before any packet leaves, connects directly, or tunnels
// through the Tor SOCKS port; TLS is layered on top for https and wss. install() replaces the
// current gate description and tells listeners (HTTP clients empty their keep-alive pools).
// One per process, shared by every client; lives on the core loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "network/Connection.h"
#include "network/DirectAddressLookup.h"
#include "network/GateAuditLog.h"
#include "network/GatePolicy.h"
#include "network/TlsTrust.h"
#include "network/TorStatus.h"
#include "settings/SettingsStore.h"
#include "util/Clock.h"
#include "util/Observable.h"
#include "util/Timings.h"

namespace qm {

// One installed gate. Immutable; a new one is installed on every mode change.
struct InstalledGate {
  int proxyPort = 0;  // the SOCKS port known at installation; 0 for a direct gate
  std::string proxyHost = "127.0.0.1";
  std::uint64_t generation = 0;  // increases with every installation

  // The port a fail-closed refusal reports for clients created under this gate.
  std::uint16_t refusalPort() const {
    return proxyPort < 1 || proxyPort > 65535 ? 0 : static_cast<std::uint16_t>(proxyPort);
  }
};

// The mode chosen for one attempt that may connect (direct or tor) and where the tunnel goes.
struct GateDecision {
  GateMode mode = GateMode::direct;
  std::string socksHost;
  std::uint16_t socksPort = 0;
  std::uint64_t generation = 0;  // the gate installed when the decision was taken
};

class NetworkGate : public Observable, public std::enable_shared_from_this<NetworkGate> {
 public:
  struct Setup {
    std::shared_ptr<SecureStore> secureStore;
    std::shared_ptr<TorStatus> tor;
    std::shared_ptr<TlsTrust> tls;
    Timings timings{};
    // The direct-address lookup's echo services, tried in order (see DirectAddressLookup).
    std::vector<std::string> addressEchoUrls;
    // Stamps the audit records.
    const Clock* clock = &SystemClock::instance();
  };

  // Starts with a direct gate installed.
  static std::shared_ptr<NetworkGate> create(Setup setup);

  // Makes a gate on that SOCKS port (0 = direct) current and notifies the listeners.
  void install(int proxyPort);
  std::shared_ptr<const InstalledGate> current() const { return current_; }

  // The decision for one attempt: reads "qm_offline_mode_enabled", "qm_tor_choice_made" and
  // "qm_tor_enabled" afresh, in this order, then the Tor state. A refusing mode writes its audit
  // line and throws GateRefusal (fail-closed reports `creator`'s port); so does a store that has
  // not answered within Timings::gateDecisionLimit (kSettingsUnansweredRefusal). A store error
  // propagates and fails the attempt.
  boost::asio::awaitable<GateDecision> decide(std::string host, std::uint16_t port, const InstalledGate& creator);

  // Opens a connection as decided, within `openLimit` for resolve, TCP, SOCKS and TLS together:
  // writes the attempt's audit line, starts the direct-address lookup for direct attempts (not
  // for the lookup's own hosts), then connects. Throws NetworkError.
  boost::asio::awaitable<Connection> connect(const GateDecision& decision, std::string scheme, std::string host,
                                             std::uint16_t port, Millis openLimit);

  // The mode an attempt would get now, from the stored flags and the Tor state; records nothing.
  // Store errors propagate, and TimeoutError when the store does not answer in time.
  boost::asio::awaitable<GateMode> modeNow();

  // decide() with the current gate as creator, then connect() within the default open limit.
  boost::asio::awaitable<Connection> openConnection(std::string scheme, std::string host, std::uint16_t port);

  DirectAddressLookup& directAddress() { return directAddress_; }
  // The attempts decided lately: every refusal, and every connection opened.
  const GateAuditLog& auditLog() const { return auditLog_; }
  TorStatus& tor() { return *tor_; }
  const Timings& timings() const { return timings_; }

 private:
  explicit NetworkGate(Setup setup);
  // The three flags, read within the decision limit (TimeoutError past it).
  boost::asio::awaitable<GateFlags> storedFlags();
  void audit(GateMode mode, std::string_view host, std::uint16_t port, const AuditContext& context,
             std::string refusal = {});

  SettingsStore settings_;
  std::shared_ptr<TorStatus> tor_;
  std::shared_ptr<TlsTrust> tls_;
  Timings timings_;
  const Clock* clock_;
  DirectAddressLookup directAddress_;
  GateAuditLog auditLog_;
  std::shared_ptr<const InstalledGate> current_;
};

}  // namespace qm
