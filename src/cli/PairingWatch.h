// What the pairing commands show while they wait: a copy of the PairingProvider's state taken
// on the core loop, the code in the groups people read it in, and the wait for the history
// transfer that follows a pairing. Used from the CLI's main thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "CommandContext.h"
#include "util/Observable.h"

namespace qm::cli {

struct PairingSnapshot {
  std::optional<std::string> joinCode;
  int codeSecondsLeft = 0;
  std::optional<std::string> sas;
  int sasSecondsLeft = 0;
  bool processingRequest = false;
  bool succeeded = false;
  bool peerAborted = false;
  bool invalidCode = false;
  bool roomFull = false;
  bool deviceBlocked = false;
  bool networkBlocked = false;
  std::optional<std::string> errorMessage;
  std::optional<std::string> limitMessage;
};

PairingSnapshot snapshotPairing(CommandContext& context);

// Remembers the SAS as soon as the PairingProvider shows it. The main thread only looks every
// 100 ms, and a guest that confirms at once can take the SAS away again before the next look.
// Listens on the core loop from construction to destruction.
class SasWitness {
 public:
  explicit SasWitness(CommandContext& context);
  ~SasWitness();
  SasWitness(const SasWitness&) = delete;
  SasWitness& operator=(const SasWitness&) = delete;
  // The last SAS the provider showed, if any.
  std::optional<std::string> seen() const;

 private:
  CommandContext& context_;
  std::optional<std::string> seen_;  // read and written on the core loop
  ListenerRegistration registration_;
};

// "ABCD-EFGH-JKMN"
std::string groupedJoinCode(const std::string& code);

// Waits (at most `limit`) until the history transfer this pairing started has run and ended,
// reporting progress; returns at once when none starts within the first `startLimit`.
void waitForHistoryTransfer(CommandContext& context, std::chrono::seconds startLimit, std::chrono::seconds limit);

// Shows the SAS: as a result line for people, as progress ("SAS: 123456") with --json, whose
// standard output keeps only the final object.
void showSas(Output& output, const std::string& sas, const std::string& heading);

// The main thread's pause between two looks at the core's state.
void pauseBriefly();

}  // namespace qm::cli
