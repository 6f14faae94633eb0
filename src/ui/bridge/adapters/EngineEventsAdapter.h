// Passes the sync engine's kick events to EngineEvents, so that a chat screen showing a room
// that was just removed goes back. The container makes (and may replace) the engine during its
// initialisation: the adapter subscribes to whichever engine the container holds. Lives on the
// core loop; create and destroy it there.
#pragma once

#include "app/AppServices.h"
#include "bridge/EngineEvents.h"
#include "sync/SyncEngine.h"
#include "util/Feed.h"
#include "util/Observable.h"

namespace qm::ui {

class EngineEventsAdapter {
 public:
  EngineEventsAdapter(AppServices& services, EngineEvents& target);

 private:
  void followEngine();

  AppServices& services_;
  EngineEvents& target_;
  SyncEngine* engine_ = nullptr;
  Subscription events_;
  ListenerRegistration servicesListener_;
};

}  // namespace qm::ui
