/*
 * Turns the stored flags and the Tor state into a gate mode and renders the texts shown for it.
 * These are the refusal messages and one audit line per attempt, each line starting with one of
 * three fixed prefixes.
 */
#include "network/GatePolicy.h"

namespace qm {
namespace {

constexpr std::string_view kBlocked = "[NETWORK TOUCHED] \xF0\x9F\x9A\xAB BLOCKED -> Target: ";
constexpr std::string_view kDirect = "[NETWORK TOUCHED] \xF0\x9F\x92\x99 DIRECT -> Target: ";
constexpr std::string_view kTor = "[NETWORK TOUCHED] \xE2\x9D\xA4\xEF\xB8\x8F TOR -> Target: ";

}  // namespace

std::string_view toString(GateMode mode) {
  switch (mode) {
    case GateMode::offline: return "offline";
    case GateMode::awaitingChoice: return "awaitingChoice";
    case GateMode::direct: return "direct";
    case GateMode::tor: return "tor";
    case GateMode::failClosed: return "failClosed";
  }
  // Reached only for a value outside the enumeration, which is then reported as the most
  // restrictive mode.
  return "failClosed";
}

GateMode decideGateMode(const GateFlags& flags, TorState tor) {
  if (flags.offlineMode) return GateMode::offline;
  if (!flags.torChoiceMade) return GateMode::awaitingChoice;
  // If Tor is wanted or its service is not disabled, control falls through. With torEnabled false
  // but Tor bootstrapped the mode is tor; with Tor still bootstrapping it is failClosed.
  if (!flags.torEnabled && tor == TorState::disabled) return GateMode::direct;
  if (tor == TorState::bootstrapped) return GateMode::tor;
  return GateMode::failClosed;
}

std::string failClosedReason(int progress) {
  // Example: 42 gives "Tor Bootstrapping 42%", while 0 and 100 both give the disconnected text.
  if (progress >= 1 && progress <= 99) return "Tor Bootstrapping " + std::to_string(progress) + "%";
  return "Tor Circuit Disconnected - Fail Closed";
}

std::string refusalMessage(GateMode mode, int torProgress) {
  switch (mode) {
    case GateMode::offline: return std::string(kOfflineRefusal);
    case GateMode::awaitingChoice: return std::string(kAwaitingChoiceRefusal);
    case GateMode::failClosed: return "TOR FAIL-CLOSED: " + failClosedReason(torProgress);
    case GateMode::direct:
    case GateMode::tor: break;
  }
  return {};
}

std::string auditLine(GateMode mode, std::string_view host, std::uint16_t port, const AuditContext& context) {
  std::string target(host);
  // For host example.org and port 443 the target reads "example.org:443 | IP Exposed: ", and each
  // mode then appends what is exposed.
  target.append(":").append(std::to_string(port)).append(" | IP Exposed: ");
  switch (mode) {
    case GateMode::offline: return std::string(kBlocked) + target + "NONE (Offline Firewall Active)";
    case GateMode::awaitingChoice: return std::string(kBlocked) + target + "NONE (Awaiting Tor Choice)";
    case GateMode::failClosed:
      return std::string(kBlocked) + target + "NONE (" +
             context.failClosedReason.value_or(failClosedReason(context.torProgress)) + ")";
    case GateMode::direct: return std::string(kDirect) + target + context.directPublicIp.value_or("DIRECT WAN ACTIVE");
    case GateMode::tor:
      return std::string(kTor) + target + context.torExitIp.value_or("TOR EXIT NODE ACTIVE") + " (Tor SOCKS5)";
  }
  return {};
}

}  // namespace qm
