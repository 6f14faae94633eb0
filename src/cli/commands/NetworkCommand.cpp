#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"

namespace qm::cli {

// network direct|tor|offline: the settings screen's network switches, through the network state
// holder. Direct and Tor record the network choice (and end offline mode); direct also stops a
// Tor client that this start brought up. Offline blocks every connection and keeps the choice
// for when it ends. Tor itself starts with the installation's next start, which reads the choice.
int runNetworkMode(CommandContext& context) {
  const std::string_view name = context.invocation().command->name;
  const std::string_view mode = name.substr(name.find(' ') + 1);
  NetworkProvider* network = context.holders().network();
  if (!network) throw CliError("network_unavailable", "The network settings are not available.");
  Report report;
  if (mode == "offline") {
    context.run(network->setOfflineMode(true));
    report.message("Offline mode is on: nothing connects until a network mode is chosen again.");
  } else if (mode == "tor") {
    context.run(network->setTorEnabled(true));
    report.message("Network: Tor. Every connection goes through Tor once it has started (at the next start).");
  } else {
    context.run([](NetworkProvider& provider) -> boost::asio::awaitable<void> {
      co_await provider.setTorEnabled(false);
      co_await provider.tor().stop();
    }(*network));
    report.message("Network: direct.");
  }
  report.add("network_mode", "Network", std::string(mode));
  context.output().result(report);
  return kExitOk;
}

}  // namespace qm::cli
