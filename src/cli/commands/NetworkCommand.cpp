#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"

namespace qm::cli {

// network direct|tor|offline: records the mode in the settings the network gate reads at every
// connection attempt. Direct and Tor are the first-run network choice (they also end offline
// mode); offline keeps the choice for when it is turned off again. Tor itself starts with the
// installation's next start, which reads the choice.
int runNetworkMode(CommandContext& context) {
  const std::string_view name = context.invocation().command->name;
  const std::string_view mode = name.substr(name.find(' ') + 1);
  SettingsStore& settings = context.holders().services().preferences();
  Report report;
  if (mode == "offline") {
    context.run(settings.setOfflineModeEnabled(true));
    report.message("Offline mode is on: nothing connects until a network mode is chosen again.");
  } else {
    const bool tor = mode == "tor";
    context.run(settings.saveNetworkChoice(tor));
    report.message(tor ? "Network: Tor. Every connection goes through Tor once it has started (at the next start)."
                       : "Network: direct.");
  }
  report.add("network_mode", "Network", std::string(mode));
  context.output().result(report);
  return kExitOk;
}

}  // namespace qm::cli
