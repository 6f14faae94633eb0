#include <filesystem>
#include <iostream>

#include "CliSession.h"
#include "Commands.h"
#include "Report.h"
#include "vault/VaultDriver.h"

namespace qm::cli {

int runStatus(const CommandLine& line) {
  CliSession session;
  AppServices& services = session.services();
  const Paths& paths = services.environment().paths;
  const auto appFolder = paths.appFolder();

  // Start-up has warmed the vault; a vault that exists reports its schema version.
  nlohmann::json schemaVersion;
  if (std::filesystem::exists(paths.vaultFile())) {
    try {
      schemaVersion = session.run(services.database().schemaVersion());
    } catch (const std::exception& e) {
      std::cerr << "quillmere-cli: the vault cannot be opened: " << e.what() << '\n';
    }
  }

  Report report;
  report.add("device_id", "Device id", services.deviceIdOrUnknown())
      .add("profile_folder", "Profile folder", paths.profileBase().string())
      .add("vault_folder", "Vault folder", paths.vaultFolder().string())
      .add("vault_file", "Vault", std::filesystem::exists(paths.vaultFile()) ? nlohmann::json(paths.vaultFile().string())
                                                                              : nlohmann::json())
      .add("schema_version", "Vault schema", schemaVersion)
      .add("vault_library", "Vault library", vaultLibraryVersion())
      .add("app_data_folder", "App-data folder", appFolder ? nlohmann::json(appFolder->string()) : nlohmann::json())
      .add("secure_store", "Secure store", services.environment().secureStore->location())
      .add("passlock_enabled", "PIN lock", session.started().passlockEnabled)
      .add("tor_at_start", "Tor at start", session.started().network.startTor);
  report.print(std::cout, line.json);
  return 0;
}

}  // namespace qm::cli
