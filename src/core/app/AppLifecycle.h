// The application's pause and resume, as the front end reports them. On resume (once the
// container is initialised) it brings Tor back up when it is neither off nor ready, reconnects
// the realtime channel at once (tearing the old one down after a pause of more than 5 s or an
// unknown one), lets the engine resume, refreshes the open timeline, re-verifies access to the
// active room when the transport is bound to one, and makes the settings holder notify.
// Lives on the core loop; create it there and report to it there.
#pragma once

#include <memory>
#include <optional>

#include "app/AppServices.h"
#include "protection/SettingsProvider.h"
#include "rooms/RoomProvider.h"
#include "rooms/TimelineProvider.h"
#include "util/TaskGroup.h"

namespace qm {

class AppLifecycle {
 public:
  AppLifecycle(std::shared_ptr<AppServices> services, std::shared_ptr<RoomProvider> rooms,
               std::shared_ptr<TimelineProvider> timeline, std::shared_ptr<SettingsProvider> settings);
  ~AppLifecycle();
  AppLifecycle(const AppLifecycle&) = delete;
  AppLifecycle& operator=(const AppLifecycle&) = delete;

  void paused();
  void resumed();

 private:
  std::shared_ptr<AppServices> services_;
  std::shared_ptr<RoomProvider> rooms_;
  std::shared_ptr<TimelineProvider> timeline_;
  std::shared_ptr<SettingsProvider> settings_;
  std::optional<UtcTime> pausedAt_;
  TaskGroup tasks_;
};

}  // namespace qm
