/*
 * Stores a new snapshot and emits changed only when it differs.
 */
#include "bridge/AppStatus.h"

namespace qm::ui {

void AppStatus::apply(const AppSnapshot& next) {
  if (next == snapshot_) return;
  snapshot_ = next;
  Q_EMIT changed();
}

}  // namespace qm::ui
