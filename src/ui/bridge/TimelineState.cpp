/*
 * Holds the latest timeline snapshot for the chat screen, copies its entries into the list model,
 * and forwards sends and text requests to whatever actions setActions installed.
 */
#include "bridge/TimelineState.h"

namespace qm::ui {

TimelineState::TimelineState(QObject* parent) : QObject(parent), model_(this) {}

bool TimelineState::send(const QString& roomId, const QString& text) {
  const QString trimmed = text.trimmed();
  // An empty room or blank text sends nothing and returns false. With no actions set, a valid
  // message still returns true.
  if (trimmed.isEmpty() || roomId.isEmpty()) return false;
  if (actions_) actions_->send(roomId, trimmed);
  return true;
}

void TimelineState::requestText(const QString& entryId) {
  if (actions_) actions_->requestText(entryId);
}

void TimelineState::apply(const TimelineSnapshot& next) {
  if (next == snapshot_) return;
  const bool flagsChanged = next.roomId != snapshot_.roomId || next.loaded != snapshot_.loaded ||
                            next.offlineLocked != snapshot_.offlineLocked;
  snapshot_ = next;
  // The model is refreshed on every differing snapshot, but changed() fires only when a flag
  // property differs.
  model_.setItems(snapshot_.entries);
  if (flagsChanged) Q_EMIT changed();
}

}  // namespace qm::ui
