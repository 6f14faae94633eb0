// The home screen's room list: one row per room in the registry's order, with the texts and
// flags a tile draws. Fed by whole lists from the rooms snapshot. UI thread.
#pragma once

#include <QList>
#include <QtQml/qqmlregistration.h>

#include "bridge/KeyedListModel.h"
#include "bridge/RoomItem.h"

namespace qm::ui {

class RoomListModel : public KeyedListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Rooms come from the room registry.")

 public:
  enum Role {
    RoomIdRole = Qt::UserRole + 1,
    NameRole,
    StatusRole,
    FullyOfflineRole,
    HasPeerRole,
    IsDemoRole,
    PublishedRole,
    DateTextRole,
  };

  using KeyedListModel::KeyedListModel;

  int count() const override { return static_cast<int>(items_.size()); }
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void setItems(QList<RoomItem> items) { replaceItems(items_, std::move(items)); }
  const QList<RoomItem>& items() const { return items_; }

 private:
  QList<RoomItem> items_;
};

}  // namespace qm::ui
