/*
 * Tests that TimelineModel and RoomListModel turn a whole new list from setItems into the row
 * signals a view expects, with no reset when keys are unique. ModelWatch runs Qt's model tester on
 * every announcement and counts each kind. Updates are checked for inserted, removed, moved and
 * changed rows. A table checks the timeline's captions and delivery marks per entry state. A list
 * with a repeated id falls back to one reset.
 */
#include "bridge/TimelineModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "bridge/RoomListModel.h"
#include "fixture/SnapshotMaps.h"

namespace qm::ui {
namespace {

// All entries share one creation time. The text defaults to "hi"; std::nullopt stands for an entry
// whose text is not yet known.
EntryItem entry(const char* id, bool own, int syncState, int ackState = 0, std::optional<QString> text = QStringLiteral("hi")) {
  EntryItem item;
  item.id = QString::fromLatin1(id);
  item.createdAt = QDateTime::fromString(QStringLiteral("2026-01-14T09:41:00Z"), Qt::ISODate);
  item.isOwn = own;
  item.syncState = syncState;
  item.ackState = ackState;
  item.text = std::move(text);
  return item;
}

// Watches a model the way a view does: every announcement checked for consistency by Qt's
// tester, and the kinds of announcement counted.
struct ModelWatch {
  // The tester in Fatal mode aborts on any inconsistent announcement. The spies count each kind of
  // announcement separately.
  explicit ModelWatch(QAbstractItemModel& model)
      : tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal),
        inserted(&model, &QAbstractItemModel::rowsInserted),
        removed(&model, &QAbstractItemModel::rowsRemoved),
        moved(&model, &QAbstractItemModel::rowsMoved),
        changed(&model, &QAbstractItemModel::dataChanged),
        reset(&model, &QAbstractItemModel::modelReset) {}
  // Called after the initial load, so only the signals of the update under test are counted.
  void clear() {
    inserted.clear();
    removed.clear();
    moved.clear();
    changed.clear();
    reset.clear();
  }
  QAbstractItemModelTester tester;
  QSignalSpy inserted, removed, moved, changed, reset;
};

TEST(TimelineModel, ANewMessageIsOneInsertedRowAndADeliveryUpdateOneChangedRow) {
  TimelineModel model;
  ModelWatch watch(model);
  QList<EntryItem> entries{entry("b", false, 2), entry("a", true, 2)};
  model.setItems(entries);
  watch.clear();

  // rowsInserted carries the parent, the first row and the last row: 0 and 0 for one new entry on
  // top.
  entries.prepend(entry("c", true, 0));
  model.setItems(entries);
  ASSERT_EQ(watch.inserted.count(), 1);
  EXPECT_EQ(watch.inserted.at(0).at(1).toInt(), 0);
  EXPECT_EQ(watch.inserted.at(0).at(2).toInt(), 0);
  EXPECT_EQ(watch.changed.count(), 0);

  watch.clear();
  // The same key with new states is one changed row, never a remove and insert. Sync 2 with ack 1
  // shows the "read" mark, as in the caption table.
  entries[0].syncState = 2;
  entries[0].ackState = 1;
  model.setItems(entries);
  EXPECT_EQ(watch.inserted.count() + watch.removed.count() + watch.moved.count(), 0);
  ASSERT_EQ(watch.changed.count(), 1);
  EXPECT_EQ(watch.changed.at(0).at(0).value<QModelIndex>().row(), 0);
  EXPECT_EQ(watch.changed.at(0).at(1).value<QModelIndex>().row(), 0);
  EXPECT_EQ(model.data(model.index(0), TimelineModel::DeliveryMarkRole).toString(), QStringLiteral("read"));
  EXPECT_EQ(watch.reset.count(), 0);
}

TEST(TimelineModel, AWindowThatSlidesLosesItsOldestRowsAndGainsTheNewOnes) {
  TimelineModel model;
  ModelWatch watch(model);
  QList<EntryItem> entries;
  // 300 entries ordered newest first, ids 299 down to 0.
  for (int i = 299; i >= 0; --i) entries.append(entry(QByteArray::number(i).constData(), i % 2 == 0, 2));
  model.setItems(entries);
  watch.clear();

  // Two new messages on top push the two oldest out of the 300 kept.
  entries.removeLast();
  entries.removeLast();
  entries.prepend(entry("300", true, 0));
  entries.prepend(entry("301", false, 2));
  model.setItems(entries);
  EXPECT_EQ(model.rowCount(), 300);
  EXPECT_EQ(watch.removed.count(), 1);
  EXPECT_EQ(watch.inserted.count(), 1);
  EXPECT_EQ(watch.moved.count() + watch.changed.count() + watch.reset.count(), 0);
  EXPECT_EQ(model.data(model.index(0), TimelineModel::EntryIdRole).toString(), QStringLiteral("301"));
}

TEST(TimelineModel, CaptionsAndMarksFollowTheEntryState) {
  // A row of the expectations table: the entry's state, the caption shown for it and the delivery
  // mark.
  struct Row {
    bool own;
    int syncState;
    int ackState;
    const char* caption;  // nullptr: the time
    const char* mark;
  };
  const Row rows[] = {
      {true, 0, 0, "SENDING", "pending"}, {true, 1, 0, "SENDING", "pending"}, {true, 2, 0, nullptr, "sent"},
      {true, 3, 0, "FAILED", "failed"},   {true, 2, 1, nullptr, "read"},      {true, 3, 1, "FAILED", "read"},
      {false, 0, 0, nullptr, ""},         {false, 3, 0, nullptr, ""},
  };
  for (const Row& row : rows) {
    const EntryItem item = entry("x", row.own, row.syncState, row.ackState);
    SCOPED_TRACE(testing::Message() << "own " << row.own << " sync " << row.syncState << " ack " << row.ackState);
    const QString caption = TimelineModel::captionOf(item);
    if (row.caption) {
      EXPECT_EQ(caption, QString::fromLatin1(row.caption));
    } else {
      // Rows without a fixed caption show the time, recognised by its " - " separator.
      EXPECT_TRUE(caption.contains(QStringLiteral(" - ")));
    }
    EXPECT_EQ(TimelineModel::deliveryMarkOf(item), QString::fromLatin1(row.mark));
  }
}

TEST(TimelineModel, AnEntryWithoutTextShowsDotsAndAsksForIt) {
  TimelineModel model;
  // An entry without text shows dots and asks for its text. Text that is present, even
  // "[Encrypted]", is shown as given.
  model.setItems({entry("a", false, 2, 0, std::nullopt), entry("b", false, 2, 0, QStringLiteral("[Encrypted]"))});
  EXPECT_EQ(model.data(model.index(0), TimelineModel::TextRole).toString(), QStringLiteral("..."));
  EXPECT_TRUE(model.data(model.index(0), TimelineModel::NeedsTextRole).toBool());
  EXPECT_EQ(model.data(model.index(1), TimelineModel::TextRole).toString(), QStringLiteral("[Encrypted]"));
  EXPECT_FALSE(model.data(model.index(1), TimelineModel::NeedsTextRole).toBool());
}

TEST(RoomListModel, AReorderIsOneMoveAndARenameOneChangedRow) {
  RoomListModel model;
  ModelWatch watch(model);
  auto room = [](const char* id, const char* name) {
    return roomItemFromMap({{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("name"), QString::fromLatin1(name)}});
  };
  QList<RoomItem> rooms{room("a", "A"), room("b", "B"), room("c", "C"), room("d", "D")};
  model.setItems(rooms);
  watch.clear();

  // The list becomes d, a, b, c, and the renamed row 2 is b: one move and one changed row.
  rooms.move(3, 0);
  rooms[2].name = QStringLiteral("Renamed");
  model.setItems(rooms);
  EXPECT_EQ(watch.moved.count(), 1);
  EXPECT_EQ(watch.changed.count(), 1);
  EXPECT_EQ(watch.inserted.count() + watch.removed.count() + watch.reset.count(), 0);
  QStringList order;
  for (int row = 0; row < model.rowCount(); ++row) order << model.data(model.index(row), RoomListModel::RoomIdRole).toString();
  EXPECT_EQ(order, (QStringList{"d", "a", "b", "c"}));
  EXPECT_EQ(model.data(model.index(2), RoomListModel::NameRole).toString(), QStringLiteral("Renamed"));
}

TEST(RoomListModel, ListsWithRepeatedIdsResetInsteadOfAnnouncingWrongRows) {
  RoomListModel model;
  ModelWatch watch(model);
  auto room = [](const char* id) { return roomItemFromMap({{QStringLiteral("id"), QString::fromLatin1(id)}}); };
  model.setItems({room("a"), room("b")});
  watch.clear();
  // A list that repeats "a" is announced as one reset with all three rows. A later list with
  // unique ids is still taken correctly.
  model.setItems({room("a"), room("a"), room("c")});
  EXPECT_EQ(watch.reset.count(), 1);
  EXPECT_EQ(model.rowCount(), 3);
  model.setItems({room("c")});
  EXPECT_EQ(model.rowCount(), 1);
}

}  // namespace
}  // namespace qm::ui
