// The observable state holders that the screens of one front end read, created once in their
// dependency order (network, rooms, timeline, settings) and bound to the service container by
// their bind rules (each holder's bind step runs at once and again whenever one of its
// dependencies notifies), then pairing, which works on the room registry and the timeline through
// hooks, and the room reset that the registry and the kick share. Also wires the power
// wipe to the holders it stops and owns the application's pause and resume handling.
// Create, use and destroy it on the core loop.
#pragma once

#include <memory>

#include "app/AppLifecycle.h"
#include "app/AppServices.h"
#include "app/BindRule.h"
#include "network/NetworkProvider.h"
#include "pairing/PairingProvider.h"
#include "pairing/RoomReset.h"
#include "protection/SettingsProvider.h"
#include "rooms/RoomProvider.h"
#include "rooms/TimelineProvider.h"

namespace qm {

// The bindings of the room and timeline holders as the container offers them now.
RoomProvider::Bindings roomBindings(AppServices& services);
TimelineProvider::Bindings timelineBindings(AppServices& services, NetworkProvider* network = nullptr);
// The SettingsProvider's bindings as the container and the other holders offer them now.
SettingsProvider::Bindings settingsBindings(AppServices& services, NetworkProvider* network,
                                            TimelineProvider* timeline = nullptr, RoomProvider* rooms = nullptr);
// The PairingProvider's bindings: the container's services, and the registry and timeline as
// pairing reaches them.
PairingProvider::Bindings pairingBindings(AppServices& services, RoomProvider& rooms, TimelineProvider& timeline);
// The services of the host's strong reset and kick.
RoomReset::Services roomResetServices(AppServices& services);

class StateHolders {
 public:
  struct Setup {
    std::shared_ptr<AppServices> services;
    // "qm_passlock_enabled" as start-up read it: the application starts locked when set.
    bool passlockEnabled = false;
    unsigned pinHashIterations = kPinHashIterations;
  };

  explicit StateHolders(Setup setup);
  ~StateHolders();
  StateHolders(const StateHolders&) = delete;
  StateHolders& operator=(const StateHolders&) = delete;

  AppServices& services() { return *services_; }
  const std::shared_ptr<AppServices>& servicesHandle() const { return services_; }
  // Null when the environment has no Tor service or connectivity monitor to build it on.
  NetworkProvider* network() { return network_.get(); }
  RoomProvider& rooms() { return *rooms_; }
  const std::shared_ptr<RoomProvider>& roomsHandle() const { return rooms_; }
  TimelineProvider& timeline() { return *timeline_; }
  const std::shared_ptr<TimelineProvider>& timelineHandle() const { return timeline_; }
  SettingsProvider& settings() { return *settings_; }
  const std::shared_ptr<SettingsProvider>& settingsHandle() const { return settings_; }
  PairingProvider& pairing() { return *pairing_; }
  const std::shared_ptr<PairingProvider>& pairingHandle() const { return pairing_; }
  // The strong reset and the kick of the active room's peer.
  RoomReset& roomReset() { return *roomReset_; }
  const std::shared_ptr<RoomReset>& roomResetHandle() const { return roomReset_; }
  // Report the application's pause and resume here.
  AppLifecycle& lifecycle() { return *lifecycle_; }

 private:
  void wirePowerWipe();

  std::shared_ptr<AppServices> services_;
  std::shared_ptr<NetworkProvider> network_;
  std::shared_ptr<RoomProvider> rooms_;
  std::shared_ptr<TimelineProvider> timeline_;
  std::shared_ptr<SettingsProvider> settings_;
  std::unique_ptr<BindRule> roomsRule_;
  std::unique_ptr<BindRule> timelineRule_;
  std::unique_ptr<BindRule> settingsRule_;
  std::shared_ptr<PairingProvider> pairing_;
  std::unique_ptr<BindRule> pairingRule_;
  std::shared_ptr<RoomReset> roomReset_;
  std::unique_ptr<BindRule> roomResetRule_;
  std::unique_ptr<AppLifecycle> lifecycle_;
};

}  // namespace qm
