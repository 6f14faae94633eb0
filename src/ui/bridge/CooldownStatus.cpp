/*
 * Keeps the followed room apart from the latest snapshot. The follow function learns of each new
 * room, and of the current one as soon as it is set.
 */
#include "bridge/CooldownStatus.h"

#include "bridge/SnapshotReplace.h"

namespace qm::ui {

void CooldownStatus::setRoomId(const QString& roomId) {
  // An unchanged room emits nothing and triggers no follow.
  if (roomId == roomId_) return;
  roomId_ = roomId;
  Q_EMIT roomIdChanged();
  Q_EMIT changed();
  if (follow_) follow_(roomId_);
}

void CooldownStatus::setFollow(std::function<void(const QString&)> follow) {
  follow_ = std::move(follow);
  // Setting an empty function, as the destructor does, stops all follow calls.
  if (follow_) follow_(roomId_);
}

void CooldownStatus::apply(const CooldownSnapshot& next) {
  if (replaceSnapshot(snapshot_, next)) Q_EMIT changed();
}

}  // namespace qm::ui
