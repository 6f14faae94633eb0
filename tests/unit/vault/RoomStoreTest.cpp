/*
 * Checks how rooms are listed, counted, matched by id, updated one column at a time and deleted,
 * through the service on a VaultTest vault. roomIds and room read back through getRooms and
 * getRoom. room throws when the id is missing, so a test fails instead of reading an empty
 * optional.
 */
#include "vault/RoomStore.h"

#include <gtest/gtest.h>

#include "VaultTestSupport.h"

namespace qm {
namespace {

using test::makeEntry;
using test::makeRoom;

class RoomStoreTest : public test::VaultTest {
 protected:
  std::vector<std::string> roomIds() {
    std::vector<std::string> ids;
    for (const Room& room : run(db().getRooms())) ids.push_back(room.id);
    return ids;
  }
  Room room(const std::string& id) {
    auto found = run(db().getRoom(id));
    if (!found) throw std::runtime_error("no room " + id);
    return *found;
  }
};

TEST_F(RoomStoreTest, RoomsListBySortOrderThenNewestFirst) {
  // The rooms are saved out of creation order. With no sort order set, the list comes back newest
  // first.
  run(db().saveRoom(makeRoom("old", "2026-01-01T00:00:00.000Z")));
  run(db().saveRoom(makeRoom("new", "2026-03-01T00:00:00.000Z")));
  run(db().saveRoom(makeRoom("mid", "2026-02-01T00:00:00.000Z")));
  EXPECT_EQ(roomIds(), (std::vector<std::string>{"new", "mid", "old"}));

  // setSortOrder takes ids in the wanted order, and that order takes precedence over creation
  // time.
  run(db().setSortOrder({"old", "new", "mid"}));
  EXPECT_EQ(roomIds(), (std::vector<std::string>{"old", "new", "mid"}));
}

TEST_F(RoomStoreTest, TakeNextLocalSeqCountsUpAndCreatesNothingForAnUnknownRoom) {
  Room seven = makeRoom("seven");
  seven.nextLocalSeq = 7;
  run(db().saveRoom(seven));

  struct Case {
    const char* room;
    std::int64_t returned;
  };
  // Each call returns the current counter and stores it plus one. For an unknown room it returns 1
  // without creating a row, so repeated calls give 1 again. Trace: seven returns 7, then 8, and
  // leaves 9 stored.
  for (const Case c : {Case{"missing", 1}, Case{"missing", 1}, Case{"seven", 7}, Case{"seven", 8}}) {
    EXPECT_EQ(run(db().takeNextLocalSeq(c.room)), c.returned) << c.room;
  }
  EXPECT_EQ(room("seven").nextLocalSeq, 9);
  EXPECT_EQ(roomIds(), std::vector<std::string>{"seven"});
}

TEST_F(RoomStoreTest, LookupsIgnoreCaseButUpdatesByIdDoNot) {
  run(db().saveRoom(makeRoom("room-a")));
  // Reads match the id without regard to case.
  ASSERT_TRUE(run(db().getRoom("ROOM-A")));

  const std::string upper = "ROOM-A";
  run(db().markRoomSynced(upper));
  run(db().markRoomPublished(upper));
  run(db().setPeerId(upper, "peer"));
  run(db().setSyncCursor(upper, "5"));
  run(db().setRoomColors(upper, 1, 2));
  run(db().setLastOpened(upper, clock_.now()));
  run(db().setSortOrder({upper}));
  run(db().takeNextLocalSeq(upper));
  run(db().deleteRoom(upper));
  // None of the updates or the delete, all given the upper-case id, touched room-a, so it still
  // equals a fresh makeRoom.
  EXPECT_EQ(room("room-a"), makeRoom("room-a"));
}

TEST_F(RoomStoreTest, SingleColumnUpdatesChangeOnlyTheirColumns) {
  Room expected = makeRoom("r");
  expected.lastKickAt = *parseUtcTime("2026-01-05T00:00:00Z");
  run(db().saveRoom(expected));

  run(db().markRoomSynced("r"));
  expected.status = "Synced";
  run(db().markRoomPublished("r"));
  expected.isPublished = true;
  run(db().setPeerId("r", "peer"));
  expected.peerId = "peer";
  run(db().setSyncCursor("r", "42|x"));
  expected.lastSyncCursor = "42|x";
  // setSyncCursor also stamps lastSyncedAt with the fixture clock's current time.
  expected.lastSyncedAt = clock_.now();
  run(db().clearLastKick("r"));
  expected.lastKickAt.reset();
  run(db().setLastOpened("r", *parseUtcTime("2026-02-01T00:00:00.123456Z")));
  expected.lastOpenedAt = *parseUtcTime("2026-02-01T00:00:00.123456Z");
  EXPECT_EQ(room("r"), expected);

  // Colours: only the given ones change; with neither given nothing does.
  run(db().setRoomColors("r", 0xFF000001, std::nullopt));
  expected.senderColor = 0xFF000001;
  EXPECT_EQ(room("r"), expected);
  run(db().setRoomColors("r", std::nullopt, 0xFF000002));
  expected.receiverColor = 0xFF000002;
  EXPECT_EQ(room("r"), expected);
  // With both colours absent, the call changes neither stored colour.
  run(db().setRoomColors("r", std::nullopt, std::nullopt));
  EXPECT_EQ(room("r"), expected);
  run(db().setRoomColors("r", 3, 4));
  expected.senderColor = 3;
  expected.receiverColor = 4;
  EXPECT_EQ(room("r"), expected);
}

TEST_F(RoomStoreTest, DeletingARoomRemovesItsEntriesAndKeysOnly) {
  for (const char* id : {"gone", "kept"}) {
    run(db().saveRoom(makeRoom(id)));
    run(db().insertEntry(makeEntry(std::string(id) + "-e1", id, "2026-01-01T00:00:01Z")));
    run(db().insertEntry(makeEntry(std::string(id) + "-e2", id, "2026-01-01T00:00:02Z")));
    run(db().addRoomKey(id, "master_secret_" + std::string(id)));
  }
  run(db().deleteRoom("gone"));
  run(db().checkpoint());

  // The deleted room's row, entries and keys are all gone.
  EXPECT_FALSE(run(db().getRoom("gone")));
  EXPECT_TRUE(run(db().getLatestEntries("gone")).empty());
  EXPECT_TRUE(run(db().getRoomKeys("gone")).empty());
  // The other room keeps its two entries and one key.
  EXPECT_EQ(run(db().getLatestEntries("kept")).size(), 2u);
  EXPECT_EQ(run(db().getRoomKeys("kept")).size(), 1u);
}

}  // namespace
}  // namespace qm
