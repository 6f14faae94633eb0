// The observable state holders that the screens of one front end read, created once in their
// dependency order and bound to the service container by their bind rules (each holder's bind
// step runs at once and again whenever one of its dependencies notifies). Today: the
// NetworkProvider and the SettingsProvider; the room, timeline and pairing holders join here as
// they are built. Create, use and destroy it on the core loop.
#pragma once

#include <memory>

#include "app/AppServices.h"
#include "app/BindRule.h"
#include "network/NetworkProvider.h"
#include "protection/SettingsProvider.h"

namespace qm {

// The SettingsProvider's bindings as the container and the network holder offer them now.
SettingsProvider::Bindings settingsBindings(AppServices& services, NetworkProvider* network);

class StateHolders {
 public:
  struct Setup {
    std::shared_ptr<AppServices> services;
    // "qm_passlock_enabled" as start-up read it: the application starts locked when set.
    bool passlockEnabled = false;
    unsigned pinHashIterations = kPinHashIterations;
  };

  explicit StateHolders(Setup setup);
  StateHolders(const StateHolders&) = delete;
  StateHolders& operator=(const StateHolders&) = delete;

  AppServices& services() { return *services_; }
  // Null when the environment has no Tor service or connectivity monitor to build it on.
  NetworkProvider* network() { return network_.get(); }
  SettingsProvider& settings() { return *settings_; }
  const std::shared_ptr<SettingsProvider>& settingsHandle() const { return settings_; }

 private:
  std::shared_ptr<AppServices> services_;
  std::shared_ptr<NetworkProvider> network_;
  std::shared_ptr<SettingsProvider> settings_;
  std::unique_ptr<BindRule> settingsRule_;
};

}  // namespace qm
