// wipe [--plus] [--yes]: the settings screen's Power Wipe and Power Wipe+, with the final
// question asked on the terminal unless --yes answers it. The installation is erased and the
// command ends; the next start is a first start.
#include <cmath>
#include <string>

#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"

namespace qm::cli {
namespace {

// Without --plus the relay result is "not requested" whatever the report holds; with it, an empty
// server field means no room could authorise the request.
std::string describe(const PowerWipe::Report& report, bool plus) {
  if (!plus) return "not requested";
  if (!report.server) return "not possible: no room to authorise the request";
  switch (*report.server) {
    case ServerPurge::purged: return "done";
    case ServerPurge::skippedOffline: return "skipped: no network connection";
    case ServerPurge::noIdentity: return "skipped: no relay identity";
    case ServerPurge::failed: return report.serverTimedOut ? "failed: the relay did not answer in time" : "failed";
  }
  // Reached only for a value that matches none of the cases.
  return "unknown";
}

}  // namespace

int runWipe(CommandContext& context) {
  const bool plus = context.flag("--plus");
  AppServices& services = context.holders().services();
  // --yes skips the question; a refusal throws "cancelled" before anything has been changed.
  if (!context.flag("--yes")) {
    const std::string question = std::string(plus ? "POWER WIPE+" : "POWER WIPE") +
                                 ": this deletes all messages, keys and settings of this installation" +
                                 (plus ? " and asks the relay to forget it" : "") +
                                 ". This action is final and cannot be undone. ARE YOU SURE?";
    if (!context.confirm(question)) throw CliError("cancelled", "Nothing was wiped.");
  }

  Output& output = context.output();
  // Starts at -1 so the first call always prints, even at 0%.
  int shown = -1;
  PowerWipe::Progress progress = [&output, &shown](std::string_view stage, double fraction) {
    // The fraction is rounded, e.g. 0.124 gives 12 and 0.126 gives 13; a new stage reached at the
    // same percent is not printed.
    const int percent = static_cast<int>(std::lround(fraction * 100));
    if (percent == shown) return;
    shown = percent;
    output.progress("wipe: " + std::to_string(percent) + "% " + std::string(stage));
  };
  auto wipe = services.powerWipe();
  if (!plus) {
    // As the settings screen does before a plain wipe.
    context.run(context.settings().disablePasslock());
  }
  // The shared pointer passed in keeps the wipe alive for the whole coroutine and for the report
  // read below.
  context.run([](std::shared_ptr<PowerWipe> running, bool server, PowerWipe::Progress report) -> boost::asio::awaitable<void> {
    co_await running->runPowerWipe(server, std::move(report));
  }(wipe, plus, progress));
  // The code returned here becomes the command's exit code when the wipe reports no failure.
  const int code = context.waitForProcessEnd();

  const PowerWipe::Report& done = wipe->report();
  // A failure is reported before undeleted folders; the folders are joined with ", ".
  if (done.failure) throw CliError("wipe_failed", "The wipe stopped early: " + *done.failure);
  if (!done.undeletedFolders.empty()) {
    std::string folders;
    for (const auto& folder : done.undeletedFolders) folders += (folders.empty() ? "" : ", ") + folder;
    throw CliError("wipe_incomplete", "These folders could not be deleted: " + folders);
  }
  Report report;
  report.message("This installation has been erased; its next start is a first start.");
  report.add("server_purge", "Relay identity purge", describe(done, plus));
  output.result(report);
  return code;
}

}  // namespace qm::cli
