// join CODE [--confirm-sas]: the guest's pairing dialog. Resolves the code, shows the SAS and
// asks on the terminal whether it matches the host's (--confirm-sas answers yes for scripts),
// then waits for the room's keys, and afterwards for the room's history from the host.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <string>

#include "CommandContext.h"
#include "Commands.h"
#include "PairingWatch.h"
#include "Report.h"
#include "RoomCommandSupport.h"

namespace qm::cli {
namespace {

using namespace std::chrono_literals;

// The specific refusal flags are checked first, then any limit or error message. A user's decline,
// a peer abort or a timeout is chosen only when no message was reported.
CliError joinFailed(const PairingSnapshot& state, bool declined) {
  if (state.deviceBlocked) return CliError("device_blocked", state.errorMessage.value_or("Too many attempts"));
  if (state.networkBlocked) return CliError("network_blocked", state.errorMessage.value_or("Too many attempts"));
  if (state.invalidCode) return CliError("invalid_code", state.errorMessage.value_or(""));
  if (state.roomFull) return CliError("room_full", state.errorMessage.value_or(""));
  if (state.limitMessage) return CliError("pairing_limit", *state.limitMessage);
  if (state.errorMessage) return CliError("join_failed", *state.errorMessage);
  if (declined) return CliError("declined", "The SAS did not match; the pairing was cancelled.");
  if (state.peerAborted) return CliError("peer_aborted", "The other device cancelled the pairing.");
  return CliError("timed_out", "The host did not complete the pairing in time.");
}

}  // namespace

int runJoin(CommandContext& context) {
  StateHolders& holders = context.holders();
  Output& output = context.output();
  requireRelay(context);
  CoreLoop& loop = context.session().loop();

  PairingProvider& pairing = holders.pairing();
  // A stale abort flag is cleared and the key pair prepared in one loop call, before the join
  // coroutine starts.
  loop.call([&pairing] {
    pairing.clearPeerAborted();
    pairing.prepareKeyPair();
  });
  output.progress("join: connecting...");
  // The join runs on the loop's execution context. use_future lets this thread poll it while it
  // answers terminal prompts, and get() rethrows anything the coroutine throws.
  std::future<bool> joined =
      boost::asio::co_spawn(loop.context(), pairing.joinWithCode(context.argument(0)), boost::asio::use_future);

  std::optional<std::string> sas;
  bool declined = false;
  auto lastProgress = std::chrono::steady_clock::now();
  while (joined.wait_for(100ms) != std::future_status::ready) {
    const PairingSnapshot state = snapshotPairing(context);
    // The SAS is handled once. While the prompt waits for an answer, the join keeps running on the
    // loop.
    if (state.sas && !sas) {
      sas = state.sas;
      showSas(output, *sas, "SECURITY CHECK");
      // --confirm-sas short-circuits, so no prompt appears.
      const bool matches = context.flag("--confirm-sas") || context.confirm("Does this code match on both devices?");
      if (matches) {
        context.run(pairing.confirmSas());
        output.progress("join: confirmed; waiting for the room's keys...");
      } else {
        declined = true;
        // Aborting makes the join finish with false. `declined` then selects the "declined" error,
        // unless the snapshot reports something more specific.
        context.run(pairing.abortPairing());
      }
    } else if (std::chrono::steady_clock::now() - lastProgress > 5s) {
      lastProgress = std::chrono::steady_clock::now();
      output.progress(sas ? "join: waiting for the room's keys..." : "join: waiting for the host...");
    }
  }
  if (!joined.get()) throw joinFailed(snapshotPairing(context), declined);

  output.progress("join: paired; restoring the room's history from the host...");
  const std::optional<Room> room = loop.call([&] { return holders.rooms().activeRoom(); });
  waitForHistoryTransfer(context, 15s, 120s);
  std::size_t restored = 0;
  if (room) {
    // "Messages held" counts the entries getLatestEntries returns after the history wait.
    const std::vector<Entry> entries = context.run(holders.services().database().getLatestEntries(room->id));
    restored = entries.size();
  }
  // The missing-room check comes after the history wait, so the wait happens either way.
  if (!room) throw CliError("join_failed", "The pairing completed, but the room is not open.");
  Report report;
  report.message("Paired: you are now in \"" + room->name + "\".");
  addRoomFields(report, *room);
  report.add("sas", "SAS", sas.value_or("")).add("entries", "Messages held", restored);
  output.result(report);
  return kExitOk;
}

}  // namespace qm::cli
