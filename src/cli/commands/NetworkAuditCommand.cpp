#include <iostream>

#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "util/UtcTime.h"

namespace qm::cli {
namespace {

nlohmann::json connectionJson(const GateAuditRecord& record) {
  nlohmann::json item{{"at", formatRoomTime(record.at)},
                      {"host", record.host},
                      {"port", record.port},
                      {"route", record.route()},
                      {"mode", toString(record.mode)}};
  if (!record.allowed()) item["refusal"] = record.refusal;
  return item;
}

// "2026-01-31T09:05:07.004Z  tor      relay.example:443" and, for a refusal, its reason.
std::string connectionLine(const GateAuditRecord& record) {
  std::string route(record.route());
  route.resize(std::max<std::size_t>(route.size(), 8), ' ');
  std::string line = formatRoomTime(record.at) + "  " + route + " " + record.host + ":" + std::to_string(record.port);
  if (!record.allowed()) line += "  (" + record.refusal + ")";
  return line;
}

}  // namespace

// network audit: the mode in force, the Tor state and the connections the gate allowed or
// refused since this process started (at most the last 200). Hosts and ports only: the gate
// never sees a path, a message or a secret.
int runNetworkAudit(CommandContext& context) {
  CliSession& session = context.session();
  const AppEnvironment& environment = session.services().environment();
  const GateMode mode = session.run(environment.gate->modeNow());
  const auto [tor, connections] = session.loop().call([&] {
    return std::make_pair(environment.tor->snapshot(), environment.gate->auditLog().recent());
  });

  Report report;
  report.add("mode", "Mode", toString(mode))
      .add("tor_state", "Tor state", toString(tor.state))
      .add("tor_progress", "Tor progress", tor.progress)
      .add("tor_socks", "Tor SOCKS port", tor.socksHost + ":" + std::to_string(tor.socksPort))
      .add("tor_exit_ip", "Tor exit address", tor.exitIp ? nlohmann::json(*tor.exitIp) : nlohmann::json())
      .add("tor_last_error", "Tor last error", tor.lastError.empty() ? nlohmann::json() : nlohmann::json(tor.lastError));
  if (context.output().json()) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& record : connections) items.push_back(connectionJson(record));
    report.add("connections", "Connections", std::move(items));
    report.print(std::cout, true);
    return kExitOk;
  }
  report.print(std::cout, false);
  std::cout << "\nConnections since start (" << connections.size() << ", oldest first):\n";
  for (const auto& record : connections) std::cout << "  " << connectionLine(record) << '\n';
  return kExitOk;
}

}  // namespace qm::cli
