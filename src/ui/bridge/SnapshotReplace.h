// The one rule of every view model: a snapshot equal to the shown one changes nothing and
// announces nothing. Pure; any thread.
#pragma once

namespace qm::ui {

// Replaces `shown` by `next`; true when they differed.
template <class Snapshot>
bool replaceSnapshot(Snapshot& shown, const Snapshot& next) {
  if (shown == next) return false;
  shown = next;
  return true;
}

}  // namespace qm::ui
