// Where this installation keeps its files. A plain value, any thread.
//
// Windows: profile base = USERPROFILE, or "C:" when unset; app-data base = APPDATA.
// Elsewhere: profile base = USERPROFILE if set, else HOME; app-data base = APPDATA if set, else
// XDG_DATA_HOME, else HOME/.local/share. Nothing is ever placed relative to the working folder:
// with no usable variable there is no such folder (and start-up fails clearly).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qm {

class Paths {
 public:
  using Getenv = std::function<std::optional<std::string>(const char*)>;

  Paths(std::filesystem::path profileBase, std::optional<std::filesystem::path> appDataBase);

  // Reads the process environment; throws std::runtime_error when no profile base exists.
  static Paths fromEnvironment();
  static Paths fromEnvironment(const Getenv& getenv, bool windowsRules);

  // <profile>/.quillmere, the vault's folder
  std::filesystem::path vaultFolder() const;
  // <profile>/.quillmere/quillmere_vault.db
  std::filesystem::path vaultFile() const;
  // <app data>/Quillmere, or nullopt when there is no app-data base (the wipe then skips it)
  std::optional<std::filesystem::path> appFolder() const;
  // The secure store's file in the app folder (Linux and other non-Windows platforms).
  std::optional<std::filesystem::path> secureStoreFile() const;
  // Tor's state and cache folders in the app folder.
  std::optional<std::filesystem::path> torStateFolder() const;
  std::optional<std::filesystem::path> torCacheFolder() const;

  const std::filesystem::path& profileBase() const { return profileBase_; }
  const std::optional<std::filesystem::path>& appDataBase() const { return appDataBase_; }

 private:
  std::filesystem::path profileBase_;
  std::optional<std::filesystem::path> appDataBase_;
};

}  // namespace qm
