// A list model fed by whole snapshot lists: each new list is compared with the shown one by
// item key, and the model announces exactly the rows removed, moved, inserted and changed (never
// a reset), so views keep their delegates, scroll position and animations. UI thread.
#pragma once

#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include "bridge/ListDiff.h"

namespace qm::ui {

class KeyedListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  using QAbstractListModel::QAbstractListModel;
  virtual int count() const = 0;
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }

 Q_SIGNALS:
  void countChanged();

 protected:
  static bool keysUnique(const std::vector<QString>& keys) {
    return QSet<QString>(keys.begin(), keys.end()).size() == static_cast<qsizetype>(keys.size());
  }

  // Replaces `shown` by `next`, announcing each step. `Item` needs `key()` and operator==.
  template <class Item>
  void replaceItems(QList<Item>& shown, QList<Item> next) {
    std::vector<QString> beforeKeys;
    beforeKeys.reserve(shown.size());
    for (const Item& item : shown) beforeKeys.push_back(item.key());
    std::vector<QString> afterKeys;
    afterKeys.reserve(next.size());
    for (const Item& item : next) afterKeys.push_back(item.key());
    if (!keysUnique(beforeKeys) || !keysUnique(afterKeys)) {
      // Rows cannot be matched by key: start over rather than announce wrong moves.
      beginResetModel();
      shown = std::move(next);
      endResetModel();
      Q_EMIT countChanged();
      return;
    }
    const QList<Item> before = shown;
    const auto edits = diffKeyedLists(beforeKeys, afterKeys, [&](int beforeRow, int afterRow) {
      return !(before[beforeRow] == next[afterRow]);
    });
    const int oldCount = static_cast<int>(shown.size());
    for (const ListEdit& edit : edits) {
      switch (edit.kind) {
        case ListEdit::Kind::remove:
          beginRemoveRows({}, edit.first, edit.first + edit.count - 1);
          shown.remove(edit.first, edit.count);
          endRemoveRows();
          break;
        case ListEdit::Kind::move:
          // Qt names the destination as a row of the list before the move.
          beginMoveRows({}, edit.first, edit.first, {}, edit.to > edit.first ? edit.to + 1 : edit.to);
          shown.move(edit.first, edit.to);
          endMoveRows();
          break;
        case ListEdit::Kind::insert:
          beginInsertRows({}, edit.first, edit.first + edit.count - 1);
          for (int i = 0; i < edit.count; ++i) shown.insert(edit.first + i, next[edit.first + i]);
          endInsertRows();
          break;
        case ListEdit::Kind::change:
          for (int i = 0; i < edit.count; ++i) shown[edit.first + i] = next[edit.first + i];
          Q_EMIT dataChanged(index(edit.first), index(edit.first + edit.count - 1));
          break;
      }
    }
    // The edits left `shown` equal to `next` row by row; keep the new list's storage.
    shown = std::move(next);
    if (oldCount != static_cast<int>(shown.size())) Q_EMIT countChanged();
  }
};

}  // namespace qm::ui
