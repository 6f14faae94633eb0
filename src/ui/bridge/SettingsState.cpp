/*
 * Stores a differing settings snapshot and emits changed; an equal snapshot is ignored.
 */
#include "bridge/SettingsState.h"

namespace qm::ui {

void SettingsState::apply(const SettingsSnapshot& next) {
  if (next == snapshot_) return;
  snapshot_ = next;
  Q_EMIT changed();
}

}  // namespace qm::ui
