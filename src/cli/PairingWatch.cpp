/*
 * Gives the pairing commands, which poll from the main thread, views of core state. Each read of
 * PairingProvider or the sync engine goes through a call on the core loop, and the main thread
 * sleeps between looks.
 */
#include "PairingWatch.h"

#include <thread>

#include "Report.h"

namespace qm::cli {

PairingSnapshot snapshotPairing(CommandContext& context) {
  PairingProvider& pairing = context.holders().pairing();
  // Every field is read inside a single call on the core loop rather than one call per field.
  return context.session().loop().call([&pairing] {
    PairingSnapshot s;
    s.joinCode = pairing.joinCode();
    s.codeSecondsLeft = pairing.codeSecondsLeft();
    s.sas = pairing.sas();
    s.sasSecondsLeft = pairing.sasSecondsLeft();
    s.processingRequest = pairing.processingRequest();
    s.succeeded = pairing.pairingSucceeded();
    s.peerAborted = pairing.peerAborted();
    s.invalidCode = pairing.invalidCode();
    s.roomFull = pairing.roomFull();
    s.deviceBlocked = pairing.deviceBlocked();
    s.networkBlocked = pairing.networkBlocked();
    s.errorMessage = pairing.errorMessage();
    s.limitMessage = pairing.limitMessage();
    return s;
  });
}

SasWitness::SasWitness(CommandContext& context) : context_(context) {
  PairingProvider& pairing = context.holders().pairing();
  context_.session().loop().call([this, &pairing] {
    // The listener stores the SAS only when one is present, so a later cleared SAS leaves seen_
    // holding the last value shown.
    registration_ = ListenerRegistration(pairing, [this, &pairing] {
      if (pairing.sas()) seen_ = pairing.sas();
    });
  });
}

SasWitness::~SasWitness() {
  // Unregisters on the loop before the members go, so the listener capturing this stops first.
  context_.session().loop().call([this] { registration_.reset(); });
}

std::optional<std::string> SasWitness::seen() const {
  return context_.session().loop().call([this] { return seen_; });
}

// Inserts '-' before every fourth character after the first: "ABCDEFGHJKMN" becomes
// "ABCD-EFGH-JKMN", "ABCDE" becomes "ABCD-E", and an empty code stays empty.
std::string groupedJoinCode(const std::string& code) {
  std::string grouped;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i > 0 && i % 4 == 0) grouped.push_back('-');
    grouped.push_back(code[i]);
  }
  return grouped;
}

// Without an engine there is nothing to wait for.
void waitForHistoryTransfer(CommandContext& context, std::chrono::seconds startLimit, std::chrono::seconds limit) {
  SyncEngine* engine = context.holders().services().engine();
  if (engine == nullptr) return;
  auto stateNow = [&] { return context.session().loop().call([engine] { return engine->history().state(); }); };
  const auto start = std::chrono::steady_clock::now();
  bool started = false;
  // Polls every 100 ms in two phases. It waits up to startLimit for a non-idle state, then for
  // idle again, all within limit. With startLimit 5 s and a state still idle after 5 s, it returns
  // with no message.
  while (std::chrono::steady_clock::now() - start < limit) {
    const HistorySyncState state = stateNow();
    if (state != HistorySyncState::idle && !started) {
      started = true;
      context.output().progress("history: transferring the room's earlier messages...");
    }
    if (started && state == HistorySyncState::idle) return;
    if (!started && std::chrono::steady_clock::now() - start > startLimit) return;
    pauseBriefly();
  }
  context.output().progress("history: still running; it goes on at the next start");
}

void showSas(Output& output, const std::string& sas, const std::string& heading) {
  // With --json, standard output must hold only the final object, so the SAS goes to standard
  // error.
  if (output.json()) {
    output.progress("SAS: " + sas);
    return;
  }
  Report report;
  report.message(heading);
  report.add("sas", "SAS", sas);
  output.result(report);
}

void pauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace qm::cli
