// The room, timeline and pairing adapters on a real installation in a temporary folder (no
// network choice made, so nothing leaves the process): the view models' actions go through the
// adapters to the real holders on the core loop, and the view models show what the holders hold.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "bridge/adapters/PairingAdapter.h"
#include "bridge/adapters/RoomsAdapter.h"
#include "bridge/adapters/TimelineAdapter.h"
#include "UiEventually.h"
#include "unit/rooms/RoomsFixture.h"

namespace qm::ui {
namespace {

// The three adapters are created on the core loop over the fixture's holders. Each view model on
// the UI thread gets its adapter as its action target.
class HolderAdaptersTest : public test::RoomsFixture {
 protected:
  HolderAdaptersTest() {
    call([&] {
      roomsAdapter_ = RoomsAdapter::create(*holders_, roomsState_, executor());
      timelineAdapter_ = TimelineAdapter::create(holders_->timelineHandle(), holders_->roomsHandle(), timelineState_, executor());
      pairingAdapter_ = PairingAdapter::create(holders_->pairingHandle(), holders_->roomsHandle(), pairingState_, executor());
    });
    roomsState_.setActions(roomsAdapter_.get());
    timelineState_.setActions(timelineAdapter_.get());
    pairingState_.setActions(pairingAdapter_.get());
  }
  // The view models drop their action pointers first, so no UI call can reach an adapter being
  // released. The adapters are then released on the loop in reverse order of creation.
  ~HolderAdaptersTest() override {
    roomsState_.setActions(nullptr);
    timelineState_.setActions(nullptr);
    pairingState_.setActions(nullptr);
    call([&] {
      pairingAdapter_.reset();
      timelineAdapter_.reset();
      roomsAdapter_.reset();
    });
  }

  // The names come in the view model's current room order, read through each room's map.
  QStringList roomNames() {
    QStringList names;
    for (const QString& id : roomsState_.roomIds()) names.append(roomsState_.room(id).value("name").toString());
    return names;
  }

  RoomsState roomsState_;
  TimelineState timelineState_;
  PairingState pairingState_;
  std::shared_ptr<RoomsAdapter> roomsAdapter_;
  std::shared_ptr<TimelineAdapter> timelineAdapter_;
  std::shared_ptr<PairingAdapter> pairingAdapter_;
};

TEST_F(HolderAdaptersTest, RoomsAreCreatedReorderedAndRemovedThroughTheWindowsActions) {
  ASSERT_TRUE(uiEventually([&] { return roomsState_.loaded(); }));
  // The surrounding spaces are expected to be trimmed: the name is later found as "First".
  roomsState_.createRoom(QStringLiteral("  First  "), true);
  ASSERT_TRUE(uiEventually([&] { return roomsState_.model()->rowCount() == 1; }));
  roomsState_.createRoom(QStringLiteral("Second"), true);
  ASSERT_TRUE(uiEventually([&] { return roomsState_.model()->rowCount() == 2; }));
  EXPECT_TRUE(roomNames().contains(QStringLiteral("First")));

  // The reversed order is requested. reorderFinished carries success as its first argument, and
  // the core registry's first room must then match the new first id.
  QStringList reversed = roomsState_.roomIds();
  std::reverse(reversed.begin(), reversed.end());
  QSignalSpy reordered(&roomsState_, &RoomsState::reorderFinished);
  roomsState_.reorderRooms(reversed);
  ASSERT_TRUE(uiEventually([&] { return reordered.count() == 1; }));
  EXPECT_TRUE(reordered.first().at(0).toBool());
  ASSERT_TRUE(uiEventually([&] { return roomsState_.roomIds() == reversed; }));
  EXPECT_EQ(call([&] { return rooms().rooms().front().id; }), reversed.front().toStdString());

  QSignalSpy removed(&roomsState_, &RoomsState::removeFinished);
  // removeFinished carries the room id and then the success flag. Afterwards only the other room
  // remains.
  roomsState_.removeRoom(reversed.front());
  ASSERT_TRUE(uiEventually([&] { return removed.count() == 1; }));
  EXPECT_EQ(removed.first().at(0).toString(), reversed.front());
  EXPECT_TRUE(removed.first().at(1).toBool());
  ASSERT_TRUE(uiEventually([&] { return roomsState_.roomIds() == QStringList{reversed.back()}; }));

  // A room the registry does not list is not removed, and the window hears so.
  roomsState_.removeRoom(QStringLiteral("no-such-room"));
  // The second signal, for an id the registry does not list, carries false.
  ASSERT_TRUE(uiEventually([&] { return removed.count() == 2; }));
  EXPECT_FALSE(removed.at(1).at(1).toBool());
}

TEST_F(HolderAdaptersTest, OpeningARoomShowsItsTimelineAndSentMessagesAsOwn) {
  const Room room = makeRoom("Notes");
  // One peer entry already on the relay is stored before the window looks, so the opened timeline
  // starts with one row.
  storeEntry(room, sync_state::kOnRelay, "from the peer");
  ASSERT_TRUE(uiEventually([&] { return roomsState_.model()->rowCount() == 1; }));

  const QString roomId = QString::fromStdString(room.id);
  roomsState_.openRoom(roomId);
  // openPending is true straight after the call, before the loop has answered, and is cleared once
  // the room is active.
  EXPECT_TRUE(roomsState_.openPending());
  ASSERT_TRUE(uiEventually([&] { return !roomsState_.openPending(); }));
  ASSERT_TRUE(uiEventually([&] { return roomsState_.activeRoom().value("roomId").toString() == roomId; }));
  ASSERT_TRUE(uiEventually([&] { return timelineState_.roomId() == roomId && timelineState_.loaded(); }));
  ASSERT_EQ(timelineState_.model()->rowCount(), 1);

  // send() answers at once. The new row appears at row 0 with its text trimmed and marked as own,
  // while the peer's entry moves to row 1, not own.
  ASSERT_TRUE(timelineState_.send(roomId, QStringLiteral("  a note to self  ")));
  ASSERT_TRUE(uiEventually([&] { return timelineState_.model()->rowCount() == 2; }));
  const QModelIndex newest = timelineState_.model()->index(0, 0);
  const QHash<int, QByteArray> roles = timelineState_.model()->roleNames();
  // Roles are looked up by name through roleNames(), so the test does not depend on role numbers.
  const auto role = [&](const QByteArray& name) { return roles.key(name); };
  EXPECT_EQ(newest.data(role("text")).toString(), QStringLiteral("a note to self"));
  EXPECT_TRUE(newest.data(role("isOwn")).toBool());
  EXPECT_FALSE(timelineState_.model()->index(1, 0).data(role("isOwn")).toBool());
}

TEST_F(HolderAdaptersTest, AKickWithoutAPeerAndHostingWithoutARelayReportFailure) {
  const Room room = makeRoom("Alone", false);
  const QString roomId = QString::fromStdString(room.id);
  roomsState_.openRoom(roomId);
  ASSERT_TRUE(uiEventually([&] { return roomsState_.hasActiveRoom() && !roomsState_.openPending(); }));

  QSignalSpy kicked(&roomsState_, &RoomsState::kickFinished);
  // With no peer in the opened room, the kick finishes with false.
  roomsState_.kickPeer();
  ASSERT_TRUE(uiEventually([&] { return kicked.count() == 1; }));
  EXPECT_FALSE(kicked.first().at(0).toBool());

  // No network choice is made, so the gate refuses the invite: no code, a reason instead.
  QSignalSpy hosting(&pairingState_, &PairingState::hostingFinished);
  // Hosting finishes once with false, and leaves no join code and no invite still generating.
  pairingState_.startHosting(roomId);
  ASSERT_TRUE(uiEventually([&] { return hosting.count() == 1; }));
  EXPECT_FALSE(hosting.first().at(0).toBool());
  EXPECT_TRUE(pairingState_.joinCode().isEmpty());
  EXPECT_FALSE(pairingState_.generatingInvite());
}

}  // namespace
}  // namespace qm::ui
