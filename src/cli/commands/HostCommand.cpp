// host ROOM: the chat screen's invite for one room. Publishes a join code and shows it with its
// countdown, then the SAS once a guest has answered, and waits until the guest has confirmed
// and the room holds its new peer; then stays until the room's history has gone to the guest.
#include <chrono>
#include <string>

#include "CommandContext.h"
#include "Commands.h"
#include "PairingWatch.h"
#include "Report.h"
#include "RoomCommandSupport.h"

namespace qm::cli {
namespace {

using namespace std::chrono_literals;

// A limit message takes precedence over the error message. With neither, a generic hint follows
// the fixed prefix.
CliError hostingFailed(const PairingSnapshot& state) {
  if (state.limitMessage) return CliError("pairing_limit", "Security limit reached. " + *state.limitMessage);
  return CliError("host_failed",
                  "Could not generate join code. " + state.errorMessage.value_or("Check your connection or try again later."));
}

}  // namespace

int runHost(CommandContext& context) {
  StateHolders& holders = context.holders();
  Output& output = context.output();
  const Room room = resolveRoom(context, context.argument(0));
  // Local-only and already-paired rooms are refused before requireRelay, so these checks need no
  // network.
  if (room.status == room_status::kFullyOffline) {
    throw CliError("local_room", "\"" + room.name + "\" is a local-only room; it cannot be shared.");
  }
  if (room.peerId) throw CliError("already_paired", "\"" + room.name + "\" already has a peer.");
  requireRelay(context);

  output.progress("host: opening \"" + room.name + "\"...");
  openRoom(context, room);
  PairingProvider& pairing = holders.pairing();
  // Clears the peer-aborted flag in the same loop call that reads the active room. A stale abort
  // left by an earlier pairing would otherwise end the wait below at once.
  const std::optional<Room> active = context.session().loop().call([&] {
    pairing.clearPeerAborted();
    return holders.rooms().activeRoom();
  });
  // The registry's active room is checked, not openRoom's return value, because the selection may
  // not have taken.
  if (!active || active->id != room.id) throw CliError("host_failed", "The room could not be opened.");
  // Set up before startHosting. The loop falls back to its seen() value whenever a snapshot
  // carries no SAS.
  const SasWitness witness(context);
  const std::optional<std::string> code = context.run(pairing.startHosting(*active));
  if (!code) throw hostingFailed(snapshotPairing(context));

  const std::string shown = groupedJoinCode(*code);
  // In JSON mode the code goes out as progress, and result is kept for the final report.
  if (output.json()) {
    output.progress("join code: " + shown);
  } else {
    Report codeReport;
    codeReport.message("Enter this code on the other device");
    codeReport.add("join_code", "Join code", shown);
    output.result(codeReport);
  }

  std::optional<std::string> sas;
  int lastShownSecond = -1;
  // Deadline = join-code lifetime + SAS countdown + 30 s. With 300 s and 60 s, for example, the
  // wait gives up 390 s after this point.
  const auto deadline = std::chrono::steady_clock::now() + context.holders().services().environment().timings.joinCodeLifetime +
                        context.holders().services().environment().timings.sasCountdown + 30s;
  while (true) {
    const PairingSnapshot state = snapshotPairing(context);
    if (!sas) {
      // The first SAS found is shown once and kept for the final report.
      sas = state.sas ? state.sas : witness.seen();
      if (sas) showSas(output, *sas, "SECURITY CHECK: compare this code with the other device");
    }
    // Success counts only once the join code has also been cleared.
    if (state.succeeded && !state.joinCode) break;
    if (state.peerAborted) throw CliError("peer_aborted", "The other device cancelled the pairing.");
    // Nothing is pending and nothing succeeded. The cause is picked in order: a reported error or
    // limit, then an unconfirmed SAS, then an expired code.
    if (!state.joinCode && !state.sas && !state.processingRequest && !state.succeeded) {
      if (state.errorMessage || state.limitMessage) throw hostingFailed(state);
      if (sas) throw CliError("not_confirmed", "The SAS was not confirmed in time; the pairing was cancelled.");
      throw CliError("expired", "The join code expired before a device joined.");
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // The pairing is aborted on the core before the error, so hosting does not keep running
      // after the command fails.
      context.run(pairing.abortPairing());
      throw CliError("timed_out", "The pairing did not complete in time.");
    }
    const int second = state.sas ? state.sasSecondsLeft : state.codeSecondsLeft;
    // Reports once per distinct second, at multiples of 10 and during the last 5. A countdown
    // therefore prints at 120, 110 … 10, then 5, 4, 3, 2, 1, 0.
    if (second != lastShownSecond && (second % 10 == 0 || second <= 5)) {
      lastShownSecond = second;
      output.progress(state.sas ? "host: waiting for the guest to confirm the SAS (" + std::to_string(second) + " s)"
                                : "host: code valid for " + std::to_string(second) + " s; waiting for a guest...");
    }
    pauseBriefly();
  }

  output.progress("host: paired; the guest may now restore the room's history");
  waitForHistoryTransfer(context, 15s, 120s);
  // The room is re-read from the database so the report shows the new peer; the resolved copy is
  // used if the read finds nothing.
  const std::optional<Room> paired = context.run(holders.services().database().getRoom(room.id));
  Report report;
  report.message("Paired: \"" + room.name + "\" now has its peer.");
  addRoomFields(report, paired.value_or(room));
  report.add("sas", "SAS", sas.value_or(""));
  output.result(report);
  return kExitOk;
}

}  // namespace qm::cli
