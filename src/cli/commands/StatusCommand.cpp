#include <iostream>

#include "CliSession.h"
#include "Commands.h"
#include "Report.h"

namespace qm::cli {

int runStatus(const CommandLine& line) {
  CliSession session;
  AppServices& services = session.services();
  const Paths& paths = services.environment().paths;
  const auto appFolder = paths.appFolder();

  Report report;
  report.add("device_id", "Device id", services.deviceIdOrUnknown())
      .add("profile_folder", "Profile folder", paths.profileBase().string())
      .add("vault_folder", "Vault folder", paths.vaultFolder().string())
      .add("app_data_folder", "App-data folder", appFolder ? nlohmann::json(appFolder->string()) : nlohmann::json())
      .add("secure_store", "Secure store", services.environment().secureStore->location())
      .add("passlock_enabled", "PIN lock", session.started().passlockEnabled)
      .add("tor_at_start", "Tor at start", session.started().network.startTor);
  report.print(std::cout, line.json);
  return 0;
}

}  // namespace qm::cli
