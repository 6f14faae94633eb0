#include "app/StateHolders.h"

namespace qm {

RoomProvider::Bindings roomBindings(AppServices& services) {
  RoomProvider::Bindings bindings;
  bindings.initialized = services.initialized();
  bindings.database = &services.database();
  bindings.crypto = &services.crypto();
  bindings.sync = &services.sync();
  bindings.engine = services.engine();
  bindings.clock = &services.clock();
  bindings.deviceId = services.deviceId();
  return bindings;
}

TimelineProvider::Bindings timelineBindings(AppServices& services, NetworkProvider* network) {
  TimelineProvider::Bindings bindings;
  bindings.initialized = services.initialized();
  bindings.database = &services.database();
  bindings.crypto = &services.crypto();
  bindings.engine = services.engine();
  bindings.clock = &services.clock();
  bindings.deviceId = services.deviceId();
  if (network) bindings.offlineMode = [network] { return network->offlineMode(); };
  return bindings;
}

SettingsProvider::Bindings settingsBindings(AppServices& services, NetworkProvider* network,
                                            TimelineProvider* timeline, RoomProvider* rooms) {
  SettingsProvider::Bindings bindings;
  bindings.securitySettings = &services.securitySettings();
  bindings.preferences = &services.preferences();
  bindings.workers = &services.workers();
  bindings.wipe = services.powerWipe();
  bindings.containerInitialized = services.initialized();
  bindings.connectionStates = &services.sync().connectionStates();
  if (SyncEngine* engine = services.engine()) {
    bindings.subscribeLocalUpdates = [engine](std::function<void()> onUpdate) {
      return engine->events().subscribe([onUpdate = std::move(onUpdate)](const SyncEvent& event) {
        if (event.kind == SyncEventType::localUpdated) onUpdate();
      });
    };
  }
  bindings.network = network;
  bindings.timeline = timeline;
  bindings.rooms = rooms;
  return bindings;
}

namespace {

// A coroutine's parameters live in its frame, so the reset stays reachable for the whole run.
boost::asio::awaitable<void> resetThrough(std::weak_ptr<RoomReset> reset, std::string roomId, bool afterKick) {
  if (auto held = reset.lock()) co_await held->strongReset(std::move(roomId), afterKick);
}

}  // namespace

PairingProvider::Bindings pairingBindings(AppServices& services, RoomProvider& rooms, TimelineProvider& timeline) {
  PairingProvider::Bindings bindings;
  bindings.database = &services.database();
  bindings.crypto = &services.crypto();
  bindings.sync = &services.sync();
  bindings.engine = services.engine();
  NetworkTimeService* relayClock = &services.clock();
  bindings.relayNow = [relayClock] { return relayClock->now(); };
  bindings.deviceId = services.deviceIdOrUnknown();
  bindings.containerInitialized = services.initialized();
  bindings.rooms.activeRoom = [&rooms] { return rooms.activeRoom(); };
  bindings.rooms.setActiveRoom = [&rooms](std::optional<Room> room) { rooms.setActiveRoom(std::move(room)); };
  bindings.rooms.loadRooms = [&rooms] { return rooms.loadRooms(); };
  bindings.rooms.openTimeline = [&timeline](Room room) { return timeline.showRoom(room.id); };
  return bindings;
}

RoomReset::Services roomResetServices(AppServices& services) {
  RoomReset::Services reset;
  reset.database = &services.database();
  reset.sync = &services.sync();
  reset.engine = services.engine();
  reset.crypto = &services.crypto();
  NetworkTimeService* relayClock = &services.clock();
  reset.relayNow = [relayClock] { return relayClock->now(); };
  reset.deviceId = services.deviceIdOrUnknown();
  reset.timings = services.environment().timings;
  return reset;
}

StateHolders::StateHolders(Setup setup) : services_(std::move(setup.services)) {
  const AppEnvironment& environment = services_->environment();
  if (environment.torService && environment.connectivity && environment.gate) {
    network_ = NetworkProvider::create({environment.coreLoop, environment.secureStore, environment.gate,
                                        environment.torService, environment.connectivity, environment.timings});
  }
  rooms_ = RoomProvider::create({environment.coreLoop, environment.timings, environment.clock});
  timeline_ = TimelineProvider::create({environment.coreLoop, environment.timings, environment.clock});
  SettingsProvider::Setup settings;
  settings.executor = environment.coreLoop;
  settings.passlockEnabled = setup.passlockEnabled;
  settings.pinHashIterations = setup.pinHashIterations;
  settings_ = SettingsProvider::create(std::move(settings));

  roomsRule_ = std::make_unique<BindRule>(std::initializer_list<Observable*>{services_.get()},
                                          [this] { rooms_->bindServices(roomBindings(*services_)); });
  timelineRule_ = std::make_unique<BindRule>(std::initializer_list<Observable*>{services_.get()},
                                             [this] { timeline_->bindServices(timelineBindings(*services_, network_.get())); });
  settingsRule_ = std::make_unique<BindRule>(
      std::initializer_list<Observable*>{services_.get(), network_.get(), timeline_.get(), rooms_.get()}, [this] {
        settings_->bindServices(settingsBindings(*services_, network_.get(), timeline_.get(), rooms_.get()));
      });
  pairing_ = PairingProvider::create({environment.coreLoop, environment.timings});
  pairingRule_ = std::make_unique<BindRule>(std::initializer_list<Observable*>{services_.get()}, [this] {
    pairing_->bindServices(pairingBindings(*services_, *rooms_, *timeline_));
  });
  RoomResetHooks resetHooks;
  RoomProvider* rooms = rooms_.get();
  resetHooks.activeRoom = [rooms] { return rooms->activeRoom(); };
  resetHooks.replaceActiveRoom = [rooms](Room room) { rooms->replaceActiveRoom(std::move(room)); };
  resetHooks.loadRooms = [rooms] { return rooms->loadRooms(); };
  resetHooks.markKicking = [rooms](const std::string& room, bool on) { rooms->markKicking(room, on); };
  roomReset_ = std::make_shared<RoomReset>(roomResetServices(*services_), std::move(resetHooks));
  roomResetRule_ = std::make_unique<BindRule>(std::initializer_list<Observable*>{services_.get()},
                                              [this] { roomReset_->bind(roomResetServices(*services_)); });
  // An unpair signal from the peer re-keys the room through the same reset.
  std::weak_ptr<RoomReset> reset = roomReset_;
  rooms_->setStrongReset([reset](std::string roomId, bool afterKick) {
    return resetThrough(reset, std::move(roomId), afterKick);
  });
  lifecycle_ = std::make_unique<AppLifecycle>(services_, rooms_, timeline_, settings_);
  wirePowerWipe();
}

StateHolders::~StateHolders() {
  // The wipe may outlive the holders (it is shared with the container): it must not call them.
  if (const auto& wipe = services_->powerWipe()) wipe->setParticipants({});
  // Background work of the holders keeps them alive; it must not outlive the services.
  rooms_->stop();
  timeline_->stop();
}

void StateHolders::wirePowerWipe() {
  const auto& wipe = services_->powerWipe();
  if (!wipe) return;
  std::weak_ptr<AppServices> services = services_;
  std::weak_ptr<RoomProvider> rooms = rooms_;
  std::weak_ptr<TimelineProvider> timeline = timeline_;
  PowerWipe::Participants participants;
  participants.stopEngine = [services] {
    // The engine stays owned by the container (the holders keep references to it); stopped, it
    // starts nothing new and publishes nothing more.
    if (auto container = services.lock()) {
      if (SyncEngine* engine = container->engine()) engine->stop();
    }
  };
  participants.resetTimeline = [timeline] {
    if (auto holder = timeline.lock()) holder->reset();
  };
  participants.resetRooms = [rooms] {
    if (auto holder = rooms.lock()) holder->reset();
  };
  participants.selectedRoom = [rooms]() -> std::optional<Room> {
    auto holder = rooms.lock();
    if (!holder) return std::nullopt;
    if (holder->activeRoom()) return holder->activeRoom();
    if (!holder->rooms().empty()) return holder->rooms().front();
    return std::nullopt;
  };
  wipe->setParticipants(std::move(participants));
}

}  // namespace qm
