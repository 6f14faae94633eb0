// The chat screen's message list: one row per entry of the open room, newest first, with the
// text, caption and delivery mark a bubble draws. Fed by whole lists from the timeline snapshot;
// a new message is one inserted row and a delivery update one changed row. UI thread.
#pragma once

#include <QList>
#include <QtQml/qqmlregistration.h>

#include "bridge/EntryItem.h"
#include "bridge/KeyedListModel.h"

namespace qm::ui {

class TimelineModel : public KeyedListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Entries come from the timeline.")

 public:
  enum Role {
    EntryIdRole = Qt::UserRole + 1,
    TextRole,
    NeedsTextRole,
    IsOwnRole,
    CaptionRole,
    DeliveryMarkRole,
    SyncStateRole,
    AckStateRole,
  };

  using KeyedListModel::KeyedListModel;

  int count() const override { return static_cast<int>(items_.size()); }
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void setItems(QList<EntryItem> items) { replaceItems(items_, std::move(items)); }
  const QList<EntryItem>& items() const { return items_; }

  // "FAILED" or "SENDING" for own entries on their way, else the creation time.
  static QString captionOf(const EntryItem& entry);
  // Own entries: "read" once acknowledged, else "failed", else "sent" on the relay, else
  // "pending"; the peer's entries carry none (empty).
  static QString deliveryMarkOf(const EntryItem& entry);

 private:
  QList<EntryItem> items_;
};

}  // namespace qm::ui
