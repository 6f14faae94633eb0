/*
 * Builds the status report from what this start set up: device id, profile and vault folders, the
 * vault's schema version and library version, the app-data folder, the secure store's location,
 * the network mode, the PIN lock and whether Tor was started. The schema version is the one step
 * that opens the vault, so any exception there becomes a vault_unavailable error rather than a
 * partial report. networkMode turns the stored network choice into the label that the network
 * command's modes use.
 */
#include <filesystem>

#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "vault/VaultDriver.h"

namespace qm::cli {
namespace {

// Offline mode wins over the recorded choice: offlineMode true with torEnabled true still gives
// "offline", and choiceMade false gives "not chosen" whatever torEnabled holds.
std::string networkMode(const SettingsStore::NetworkChoice& choice) {
  if (choice.offlineMode) return "offline";
  if (!choice.choiceMade) return "not chosen";
  return choice.torEnabled ? "tor" : "direct";
}

}  // namespace

int runStatus(CommandContext& context) {
  AppServices& services = context.holders().services();
  const SettingsProvider& settings = context.settings();
  const Paths& paths = services.environment().paths;
  const auto appFolder = paths.appFolder();

  // Start-up has warmed the vault; a vault that cannot open now is a failure of this command.
  int schemaVersion = 0;
  try {
    schemaVersion = context.run(services.database().schemaVersion());
  } catch (const std::exception& e) {
    throw CliError("vault_unavailable", std::string("The vault cannot be opened: ") + e.what());
  }
  // Not wrapped like the schema read, so a failure here does not become vault_unavailable.
  const auto network = context.run(services.preferences().networkChoice());

  Report report;
  report.add("device_id", "Device id", services.deviceIdOrUnknown())
      .add("profile_folder", "Profile folder", paths.profileBase().string())
      .add("vault_folder", "Vault folder", paths.vaultFolder().string())
      .add("vault_file", "Vault", paths.vaultFile().string())
      .add("schema_version", "Vault schema", schemaVersion)
      .add("vault_library", "Vault library", vaultLibraryVersion())
      .add("app_data_folder", "App-data folder", appFolder ? nlohmann::json(appFolder->string()) : nlohmann::json())
      .add("secure_store", "Secure store", services.environment().secureStore->location())
      .add("network_mode", "Network", networkMode(network))
      .add("passlock_enabled", "PIN lock", settings.passlockEnabled())
      .add("tor_at_start", "Tor at start", context.session().started().network.startTor);
  context.output().result(report);
  return kExitOk;
}

}  // namespace qm::cli
