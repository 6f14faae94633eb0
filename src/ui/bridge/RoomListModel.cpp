/*
 * Answers the room list's QML roles from the stored RoomItems, deriving the fully-offline flag and
 * the date text on each read.
 */
#include "bridge/RoomListModel.h"

#include "bridge/DisplayFormats.h"

namespace qm::ui {

QVariant RoomListModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid indexes and child indexes, since the list is flat; after this check the row is
  // within range for items_.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const RoomItem& room = items_[index.row()];
  switch (role) {
    case RoomIdRole: return room.id;
    // DisplayRole shares NameRole's answer, so views without custom roles show the room name.
    case Qt::DisplayRole:
    case NameRole: return room.name;
    case StatusRole: return room.status;
    case FullyOfflineRole: return room.isFullyOffline();
    case HasPeerRole: return room.hasPeer;
    case IsDemoRole: return room.isDemo;
    case PublishedRole: return room.isPublished;
    case DateTextRole: return roomDateText(room.createdAt);
    default: return {};
  }
}

QHash<int, QByteArray> RoomListModel::roleNames() const {
  return {
      {RoomIdRole, "roomId"},          {NameRole, "name"},       {StatusRole, "status"},
      {FullyOfflineRole, "fullyOffline"}, {HasPeerRole, "hasPeer"}, {IsDemoRole, "isDemo"},
      {PublishedRole, "published"},    {DateTextRole, "dateText"},
  };
}

}  // namespace qm::ui
