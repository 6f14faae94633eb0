/*
 * Reacts to the app being paused and resumed. paused only records the time; resumed, once the
 * services are initialized, restarts Tor if it is neither disabled nor bootstrapped and reconnects
 * sync, tearing the channel down when the pause was long or unknown. It then resumes the engine,
 * refreshes the timeline, re-checks access for an active relay room and notifies settings
 * listeners. The asynchronous steps run as tasks on the core loop that the destructor cancels.
 */
#include "app/AppLifecycle.h"

namespace qm {
namespace {
namespace asio = boost::asio;
}

AppLifecycle::AppLifecycle(std::shared_ptr<AppServices> services, std::shared_ptr<RoomProvider> rooms,
                           std::shared_ptr<TimelineProvider> timeline, std::shared_ptr<SettingsProvider> settings)
    : services_(std::move(services)),
      rooms_(std::move(rooms)),
      timeline_(std::move(timeline)),
      settings_(std::move(settings)),
      tasks_(services_->environment().coreLoop) {}

AppLifecycle::~AppLifecycle() { tasks_.cancelAll(); }

// Only the latest pause counts; a second pause overwrites the first.
void AppLifecycle::paused() { pausedAt_ = services_->environment().clock->now(); }

void AppLifecycle::resumed() {
  // Before initialization nothing happens, and the recorded pause time is kept for a later resume.
  if (!services_->initialized()) return;
  const AppEnvironment& environment = services_->environment();
  if (const auto& tor = environment.torService) {
    const TorState state = tor->snapshot().state;
    // Any state other than disabled or bootstrapped starts Tor again; the start's result is
    // discarded.
    if (state != TorState::disabled && state != TorState::bootstrapped) {
      tasks_.spawn([](std::shared_ptr<TorService> service) -> asio::awaitable<void> {
        (void)co_await service->start();
      }(tor), "Main: Tor start on resume");
    }
  }
  // A short pause keeps the channel; a long or unknown one may have left it half dead.
  const bool teardown =
      !pausedAt_ || environment.clock->now() - *pausedAt_ > environment.timings.resumeTeardownAfterPause;
  SyncService& sync = services_->sync();
  sync.reconnect(true, teardown);
  // Read after the reconnect, and used both for the engine and for the access check below.
  const bool boundToRoom = sync.activeRoomId().has_value();
  if (SyncEngine* engine = services_->engine()) {
    tasks_.spawn([](SyncEngine* e, bool bound) -> asio::awaitable<void> { co_await e->resume(bound); }(engine, boundToRoom),
                 "SyncEngine: resume");
  }
  tasks_.spawn([](std::shared_ptr<TimelineProvider> timeline) -> asio::awaitable<void> {
    co_await timeline->refreshOnResume();
  }(timeline_), "TimelineProvider: refresh on resume");
  const std::optional<Room>& active = rooms_->activeRoom();
  // Access is re-checked only when sync is bound to a room, an active room exists and it is not
  // fully offline; its id and relay secret are copied into the task.
  if (boundToRoom && active && active->status != room_status::kFullyOffline) {
    tasks_.spawn([](std::shared_ptr<RoomProvider> rooms, std::string id,
                    std::optional<std::string> secret) -> asio::awaitable<void> {
      co_await rooms->verifyAccess(std::move(id), std::move(secret));
    }(rooms_, active->id, active->relaySecret), "RoomProvider: access check on resume");
  }
  // Notified last, after every resume step has been started.
  settings_->notify();
}

}  // namespace qm
