/*
 * Pins down the gate's pure decisions. It checks which mode decideGateMode picks from the three
 * stored flags and the Tor state, and the refusal message for each refusing mode. It also checks
 * the exact audit line for each mode with and without known addresses, and the text form of
 * TorState. The expected strings are compared byte for byte, escaped bytes included, so any change
 * to wording or spacing fails these tests.
 */
#include "network/GatePolicy.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(GatePolicyTest, ModesAreCheckedInOrder) {
  struct Case {
    GateFlags flags;
    TorState tor;
    GateMode expected;
  };
  const GateFlags none{};
  // GateFlags fields are, in order, offlineMode, torChoiceMade and torEnabled, as the failure
  // message below prints them.
  const GateFlags direct{false, true, false};
  const GateFlags tor{false, true, true};
  const GateFlags offlineWithTor{true, true, true};
  // Offline wins over everything, even without a choice made. Next, a missing choice gives
  // awaitingChoice whatever torEnabled says, and only then does the Tor state decide. For example,
  // direct flags with Tor still bootstrapped give tor, and with Tor starting give failClosed
  // rather than direct.
  const Case cases[] = {
      {none, TorState::disabled, GateMode::awaitingChoice},
      {none, TorState::bootstrapped, GateMode::awaitingChoice},
      {GateFlags{false, false, true}, TorState::bootstrapped, GateMode::awaitingChoice},
      {offlineWithTor, TorState::bootstrapped, GateMode::offline},
      {GateFlags{true, false, false}, TorState::disabled, GateMode::offline},
      {direct, TorState::disabled, GateMode::direct},
      // Switching Tor off while the service is still up: through Tor, never directly.
      {direct, TorState::bootstrapped, GateMode::tor},
      {direct, TorState::starting, GateMode::failClosed},
      {direct, TorState::error, GateMode::failClosed},
      {tor, TorState::bootstrapped, GateMode::tor},
      {tor, TorState::disabled, GateMode::failClosed},
      {tor, TorState::starting, GateMode::failClosed},
      {tor, TorState::error, GateMode::failClosed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decideGateMode(c.flags, c.tor), c.expected)
        << "offline=" << c.flags.offlineMode << " made=" << c.flags.torChoiceMade << " tor=" << c.flags.torEnabled
        << " state=" << toString(c.tor);
  }
}

TEST(GatePolicyTest, RefusalMessages) {
  EXPECT_EQ(refusalMessage(GateMode::offline, 0), "OFFLINE MODE: Network traffic disabled manually in settings");
  EXPECT_EQ(refusalMessage(GateMode::awaitingChoice, 0), "TOR SECURITY: Awaiting user Tor choice confirmation");
  // Starting at 50 %, at the edges of the bootstrapping range, during a new circuit (100) and
  // when the service is disabled (0).
  const std::pair<int, std::string> failClosed[] = {
      {50, "TOR FAIL-CLOSED: Tor Bootstrapping 50%"},
      {1, "TOR FAIL-CLOSED: Tor Bootstrapping 1%"},
      {99, "TOR FAIL-CLOSED: Tor Bootstrapping 99%"},
      {100, "TOR FAIL-CLOSED: Tor Circuit Disconnected - Fail Closed"},
      {0, "TOR FAIL-CLOSED: Tor Circuit Disconnected - Fail Closed"},
  };
  // Progress from 1 to 99 is reported as a bootstrapping percentage, while both 0 and 100 read as
  // a disconnected circuit.
  for (const auto& [progress, message] : failClosed) EXPECT_EQ(refusalMessage(GateMode::failClosed, progress), message);
}

TEST(GatePolicyTest, AuditLines) {
  // Without known addresses the lines show placeholder text; the failClosed line takes its
  // percentage from torProgress in the context.
  const AuditContext unknown{.torProgress = 50};
  const AuditContext known{.directPublicIp = "203.0.113.7", .torExitIp = "198.51.100.9", .torProgress = 100};
  EXPECT_EQ(auditLine(GateMode::offline, "relay.example", 443, unknown),
            "[NETWORK TOUCHED] \xF0\x9F\x9A\xAB BLOCKED -> Target: relay.example:443 | IP Exposed: NONE (Offline "
            "Firewall Active)");
  EXPECT_EQ(auditLine(GateMode::awaitingChoice, "relay.example", 443, unknown),
            "[NETWORK TOUCHED] \xF0\x9F\x9A\xAB BLOCKED -> Target: relay.example:443 | IP Exposed: NONE (Awaiting Tor "
            "Choice)");
  EXPECT_EQ(auditLine(GateMode::failClosed, "relay.example", 443, unknown),
            "[NETWORK TOUCHED] \xF0\x9F\x9A\xAB BLOCKED -> Target: relay.example:443 | IP Exposed: NONE (Tor "
            "Bootstrapping 50%)");
  // A direct line without a known public address shows the DIRECT WAN ACTIVE placeholder; with
  // one, it shows the address itself.
  EXPECT_EQ(auditLine(GateMode::direct, "relay.example", 80, unknown),
            "[NETWORK TOUCHED] \xF0\x9F\x92\x99 DIRECT -> Target: relay.example:80 | IP Exposed: DIRECT WAN ACTIVE");
  EXPECT_EQ(auditLine(GateMode::direct, "relay.example", 80, known),
            "[NETWORK TOUCHED] \xF0\x9F\x92\x99 DIRECT -> Target: relay.example:80 | IP Exposed: 203.0.113.7");
  EXPECT_EQ(auditLine(GateMode::tor, "relay.example", 443, unknown),
            "[NETWORK TOUCHED] \xE2\x9D\xA4\xEF\xB8\x8F TOR -> Target: relay.example:443 | IP Exposed: TOR EXIT NODE "
            "ACTIVE (Tor SOCKS5)");
  // On the Tor route the known exit address replaces the placeholder, and the "(Tor SOCKS5)"
  // suffix stays either way.
  EXPECT_EQ(auditLine(GateMode::tor, "relay.example", 443, known),
            "[NETWORK TOUCHED] \xE2\x9D\xA4\xEF\xB8\x8F TOR -> Target: relay.example:443 | IP Exposed: 198.51.100.9 "
            "(Tor SOCKS5)");
}

TEST(GatePolicyTest, TorStateTextForm) {
  // The text form prefixes the enum's name, which is what the decision test's failure messages
  // print.
  EXPECT_EQ(toString(TorState::disabled), "TorState.disabled");
  EXPECT_EQ(toString(TorState::bootstrapped), "TorState.bootstrapped");
}

}  // namespace
}  // namespace qm
