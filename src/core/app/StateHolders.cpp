#include "app/StateHolders.h"

namespace qm {

SettingsProvider::Bindings settingsBindings(AppServices& services, NetworkProvider* network) {
  SettingsProvider::Bindings bindings;
  bindings.securitySettings = &services.securitySettings();
  bindings.preferences = &services.preferences();
  bindings.workers = &services.workers();
  bindings.wipe = services.powerWipe();
  bindings.containerInitialized = services.initialized();
  bindings.connectionStates = &services.sync().connectionStates();
  // Still to bind as their owners arrive: the engine's local updates
  // (bindings.subscribeLocalUpdates, once the container has an engine) and the timeline and
  // room-list holders (bindings.timeline, bindings.rooms).
  bindings.network = network;
  return bindings;
}

StateHolders::StateHolders(Setup setup) : services_(std::move(setup.services)) {
  const AppEnvironment& environment = services_->environment();
  if (environment.torService && environment.connectivity && environment.gate) {
    network_ = NetworkProvider::create({environment.coreLoop, environment.secureStore, environment.gate,
                                        environment.torService, environment.connectivity, environment.timings});
  }
  SettingsProvider::Setup settings;
  settings.executor = services_->environment().coreLoop;
  settings.passlockEnabled = setup.passlockEnabled;
  settings.pinHashIterations = setup.pinHashIterations;
  settings_ = SettingsProvider::create(std::move(settings));
  // The power wipe stops the engine and resets the room list and the timeline through its
  // participants (PowerWipe::setParticipants); they are set here once those exist.
  settingsRule_ = std::make_unique<BindRule>(std::initializer_list<Observable*>{services_.get(), network_.get()}, [this] {
    settings_->bindServices(settingsBindings(*services_, network_.get()));
  });
}

}  // namespace qm
