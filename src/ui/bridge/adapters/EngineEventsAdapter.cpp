/*
 * Keeps one subscription to whichever engine the container holds, and forwards its kick events to
 * EngineEvents on the UI thread.
 */
#include "bridge/adapters/EngineEventsAdapter.h"

#include "bridge/QtText.h"
#include "bridge/adapters/SnapshotPost.h"

namespace qm::ui {

EngineEventsAdapter::EngineEventsAdapter(AppServices& services, EngineEvents& target)
    : services_(services), target_(target), servicesListener_(services, [this] { followEngine(); }) {
  followEngine();
}

void EngineEventsAdapter::followEngine() {
  SyncEngine* engine = services_.engine();
  // Notifications that leave the engine pointer unchanged keep the current subscription.
  if (engine == engine_) return;
  engine_ = engine;
  // The old subscription is dropped before switching, so a replaced engine's events stop reaching
  // the UI. A null engine leaves no subscription.
  events_ = Subscription();
  if (!engine_) return;
  EngineEvents* target = &target_;
  events_ = engine_->events().subscribe([target](const SyncEvent& event) {
    // Only kicked events pass; every other kind is ignored.
    if (event.kind != SyncEventType::kicked) return;
    postToUi(*target, [target, roomId = qtText(event.roomId)] { target->reportKicked(roomId); });
  });
}

}  // namespace qm::ui
