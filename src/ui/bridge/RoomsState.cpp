/*
 * Holds the latest rooms snapshot for QML, refills the list model and emits changed only when a
 * snapshot is taken, and forwards room actions to the adapter. openRoom marks the requested room
 * as pending before forwarding, and reportOpenProcessed clears the mark only for that same room,
 * so openPending stays true for the whole time the registry is handling the request.
 */
#include "bridge/RoomsState.h"

#include <algorithm>

#include <QColor>

#include "bridge/DisplayFormats.h"
#include "bridge/SnapshotReplace.h"

namespace qm::ui {
namespace {

// Uses the same keys as the list model's role names, plus both bubble colours, with
// kDefaultBubbleColor filled in for a side that has none.
QVariantMap mapOf(const RoomItem& room) {
  return {
      {QStringLiteral("roomId"), room.id},
      {QStringLiteral("name"), room.name},
      {QStringLiteral("status"), room.status},
      {QStringLiteral("fullyOffline"), room.isFullyOffline()},
      {QStringLiteral("hasPeer"), room.hasPeer},
      {QStringLiteral("isDemo"), room.isDemo},
      {QStringLiteral("published"), room.isPublished},
      {QStringLiteral("dateText"), roomDateText(room.createdAt)},
      {QStringLiteral("senderColor"), QColor::fromRgba(room.senderColor.value_or(RoomsState::kDefaultBubbleColor))},
      {QStringLiteral("receiverColor"),
       QColor::fromRgba(room.receiverColor.value_or(RoomsState::kDefaultBubbleColor))},
  };
}

std::optional<std::uint32_t> argbOf(const QVariant& value) {
  // An absent or null value, or one that does not yield a valid colour, means keep that side's
  // colour.
  if (!value.isValid() || value.isNull()) return std::nullopt;
  const QColor color = value.value<QColor>();
  if (!color.isValid()) return std::nullopt;
  return color.rgba();
}

}  // namespace

RoomsState::RoomsState(QObject* parent) : QObject(parent), model_(this) {}

QVariantMap RoomsState::activeRoom() const {
  return snapshot_.activeRoom ? mapOf(*snapshot_.activeRoom) : QVariantMap{};
}

QVariantMap RoomsState::room(const QString& roomId) const {
  for (const RoomItem& room : snapshot_.rooms) {
    if (room.id == roomId) return mapOf(room);
  }
  return {};
}

int RoomsState::relayRoomCount() const {
  return static_cast<int>(std::count_if(snapshot_.rooms.cbegin(), snapshot_.rooms.cend(),
                                        [](const RoomItem& room) { return !room.isFullyOffline(); }));
}

bool RoomsState::kickInProgress() const {
  return snapshot_.activeRoom && snapshot_.kickingRooms.contains(snapshot_.activeRoom->id);
}

void RoomsState::openRoom(const QString& roomId) {
  // Without an adapter nothing is marked pending, so openPending cannot get stuck at true.
  if (!actions_) return;
  pendingOpen_ = roomId;
  // changed fires before forwarding, so the chat screen already sees openPending while the
  // registry works.
  Q_EMIT changed();
  actions_->openRoom(roomId);
}

void RoomsState::reportOpenProcessed(const QString& roomId) {
  // A report for an earlier room, arriving after the user asked for another, leaves the newer
  // pending open in place.
  if (pendingOpen_ != roomId) return;
  pendingOpen_.clear();
  Q_EMIT changed();
}

void RoomsState::createRoom(const QString& name, bool localOnly) {
  // Names are trimmed and an all-blank name is ignored: "  Work " creates "Work".
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return;
  if (actions_) actions_->createRoom(trimmed, localOnly);
}

void RoomsState::removeRoom(const QString& roomId) {
  if (actions_) actions_->removeRoom(roomId);
}

void RoomsState::setActiveRoomColors(const QVariant& sender, const QVariant& receiver) {
  if (actions_) actions_->setActiveRoomColors(argbOf(sender), argbOf(receiver));
}

void RoomsState::kickPeer() {
  if (actions_) actions_->kickPeer();
}

void RoomsState::loadRooms() {
  if (actions_) actions_->loadRooms();
}

void RoomsState::apply(const RoomsSnapshot& next) {
  // The model is refilled from the stored copy, and only when the snapshot was replaced.
  if (!replaceSnapshot(snapshot_, next)) return;
  model_.setItems(snapshot_.rooms);
  Q_EMIT changed();
}

}  // namespace qm::ui
