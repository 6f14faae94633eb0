/*
 * Builds the installation's folder layout from environment variables. fromEnvironment() wraps
 * std::getenv in a Getenv function and picks the rule set by platform, so the two-argument
 * overload can also be driven with any made-up environment. The result is a plain value holding a
 * profile base and an optional app-data base. Every folder accessor derives its path from one of
 * those two, and the app-data ones return nullopt when that base is absent.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <stdexcept>

namespace qm {
namespace {

// A variable set to the empty string counts as unset, so an empty HOME can never give a path
// relative to the working folder.
std::optional<std::string> nonEmpty(const Paths::Getenv& getenv, const char* name) {
  auto value = getenv(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

Paths::Paths(std::filesystem::path profileBase, std::optional<std::filesystem::path> appDataBase)
    : profileBase_(std::move(profileBase)), appDataBase_(std::move(appDataBase)) {}

Paths Paths::fromEnvironment() {
  const Getenv getenv = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
#ifdef _WIN32
  return fromEnvironment(getenv, true);
#else
  return fromEnvironment(getenv, false);
#endif
}

Paths Paths::fromEnvironment(const Getenv& getenv, bool windowsRules) {
  // Unlike the other branch, empty values are taken as they are here; only an unset USERPROFILE
  // falls back to "C:".
  if (windowsRules) {
    auto profile = getenv("USERPROFILE");
    auto appData = getenv("APPDATA");
    std::optional<std::filesystem::path> appDataBase;
    if (appData) appDataBase = *appData;
    return Paths(profile ? std::filesystem::path(*profile) : std::filesystem::path("C:"), appDataBase);
  }
  auto home = nonEmpty(getenv, "HOME");
  auto profile = nonEmpty(getenv, "USERPROFILE");
  // USERPROFILE wins over HOME; e.g. with HOME=/home/a and no USERPROFILE, the profile base is
  // /home/a.
  if (!profile) profile = home;
  if (!profile) throw std::runtime_error("Neither USERPROFILE nor HOME is set: there is no profile folder.");

  std::optional<std::filesystem::path> appDataBase;
  // E.g. with neither APPDATA nor XDG_DATA_HOME set and HOME=/home/a, the app-data base is
  // /home/a/.local/share, so appFolder() is /home/a/.local/share/Quillmere.
  if (auto appData = nonEmpty(getenv, "APPDATA")) {
    appDataBase = *appData;
  } else if (auto xdg = nonEmpty(getenv, "XDG_DATA_HOME")) {
    appDataBase = *xdg;
  } else if (home) {
    appDataBase = std::filesystem::path(*home) / ".local" / "share";
  }
  return Paths(*profile, appDataBase);
}

std::filesystem::path Paths::vaultFolder() const { return profileBase_ / ".quillmere"; }

std::filesystem::path Paths::vaultFile() const { return vaultFolder() / "quillmere_vault.db"; }

std::optional<std::filesystem::path> Paths::appFolder() const {
  if (!appDataBase_) return std::nullopt;
  return *appDataBase_ / "Quillmere";
}

std::optional<std::filesystem::path> Paths::secureStoreFile() const {
  auto folder = appFolder();
  if (!folder) return std::nullopt;
  return *folder / "secure_store.json";
}

std::optional<std::filesystem::path> Paths::torStateFolder() const {
  auto folder = appFolder();
  if (!folder) return std::nullopt;
  return *folder / "tor_state";
}

std::optional<std::filesystem::path> Paths::torCacheFolder() const {
  auto folder = appFolder();
  if (!folder) return std::nullopt;
  return *folder / "tor_cache";
}

}  // namespace qm
