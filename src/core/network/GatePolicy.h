// The gate's decision as pure functions: which of the five network modes applies to one
// connection attempt, the refusal message of the modes that connect nothing, and the audit line
// written for the attempt. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "network/TorStatus.h"

namespace qm {

enum class GateMode { offline, awaitingChoice, direct, tor, failClosed };

std::string_view toString(GateMode mode);

// The three stored network flags, each set only when its stored text is exactly "true".
struct GateFlags {
  bool offlineMode = false;  // "qm_offline_mode_enabled"
  bool torChoiceMade = false;  // "qm_tor_choice_made"
  bool torEnabled = false;  // "qm_tor_enabled"
};

// Checked in this order: offline, awaiting choice, direct (Tor not wanted and the service
// disabled), Tor (the service bootstrapped, even when Tor is no longer wanted), fail-closed.
GateMode decideGateMode(const GateFlags& flags, TorState tor);

// Offline, awaiting choice and fail-closed connect nothing.
inline bool refusesEverything(GateMode mode) {
  return mode == GateMode::offline || mode == GateMode::awaitingChoice || mode == GateMode::failClosed;
}

inline constexpr std::string_view kOfflineRefusal = "OFFLINE MODE: Network traffic disabled manually in settings";
inline constexpr std::string_view kAwaitingChoiceRefusal = "TOR SECURITY: Awaiting user Tor choice confirmation";
// The stored network flags could not be read in time: without them no mode can be trusted.
inline constexpr std::string_view kSettingsUnansweredRefusal =
    "NETWORK FAIL-CLOSED: Network settings unavailable (secure store did not answer)";

// "Tor Bootstrapping <progress>%" while the progress is between 1 and 99, otherwise
// "Tor Circuit Disconnected - Fail Closed" (a new circuit keeps the progress at 100).
std::string failClosedReason(int progress);

// The message of a refusing mode; fail-closed reads "TOR FAIL-CLOSED: " + the reason.
std::string refusalMessage(GateMode mode, int torProgress);

// What the audit line of one attempt reports besides the target.
struct AuditContext {
  std::optional<std::string> directPublicIp;
  std::optional<std::string> torExitIp;
  int torProgress = 0;
  std::optional<std::string> failClosedReason;  // replaces the Tor reason of a fail-closed line
};

// "[NETWORK TOUCHED] ..." for one attempt of the given mode.
std::string auditLine(GateMode mode, std::string_view host, std::uint16_t port, const AuditContext& context);

}  // namespace qm
