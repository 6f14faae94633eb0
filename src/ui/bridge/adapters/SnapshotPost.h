// Carries the newest snapshot of one state holder from the core loop to a view model on the UI
// thread. A post made before the UI has taken the previous one replaces it, so a burst of
// notifications costs the UI one update and never a backlog. Post from the core loop; `apply`
// runs on the UI thread. The target must outlive the poster (the adapters are destroyed before
// the bridge); a snapshot still queued when the target goes away is dropped by Qt.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <QMetaObject>
#include <QObject>

namespace qm::ui {

template <class Snapshot>
class SnapshotPost {
 public:
  SnapshotPost(QObject& target, std::function<void(const Snapshot&)> apply)
      : target_(&target), slot_(std::make_shared<Slot>()) {
    slot_->apply = std::move(apply);
  }

  void post(Snapshot snapshot) {
    {
      std::lock_guard lock(slot_->mutex);
      const bool queued = slot_->latest.has_value();
      slot_->latest = std::move(snapshot);
      if (queued) return;
    }
    QMetaObject::invokeMethod(
        target_,
        [slot = slot_] {
          std::optional<Snapshot> latest;
          {
            std::lock_guard lock(slot->mutex);
            latest.swap(slot->latest);
          }
          if (latest) slot->apply(*latest);
        },
        Qt::QueuedConnection);
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::optional<Snapshot> latest;
    std::function<void(const Snapshot&)> apply;
  };

  QObject* target_;
  std::shared_ptr<Slot> slot_;
};

// Runs `fn` once on the UI thread, in posting order with the snapshots of the same target.
// For events that must not be merged (a quota refusal, an action's outcome).
template <class Fn>
void postToUi(QObject& target, Fn fn) {
  QMetaObject::invokeMethod(&target, std::move(fn), Qt::QueuedConnection);
}

}  // namespace qm::ui
