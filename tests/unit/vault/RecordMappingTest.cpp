/*
 * Checks how entries map from wire maps and to the relay form, and how rooms and entries map to
 * and from vault rows. The first two tests call entryFromMap and toRelayForm on JSON values
 * directly. The RecordRowsTest cases write through the service or through raw SQL after restart(),
 * then read back with getRoom, getRooms and getLatestEntries. That covers defaults for odd stored
 * values, the one read that fails, microsecond times and the derived isSynced flag.
 */
#include "vault/Entry.h"

#include <gtest/gtest.h>

#include "VaultTestSupport.h"
#include "vault/Room.h"
#include "vault/VaultError.h"

namespace qm {
namespace {

using nlohmann::json;
using test::VaultTest;

// Dereferences the parse result without a check, so callers must pass only times that parse.
UtcTime at(const char* text) { return *parseUtcTime(text); }

TEST(EntryFromMapTest, ReadsTheWireFormWithTheDefaultsForMissingAndOddValues) {
  // Each case carries a label for SCOPED_TRACE and its own check lambda, so different cases can
  // assert different fields of the same Entry.
  struct Case {
    const char* what;
    json map;
    std::function<void(const Entry&)> check;
  };
  const Case cases[] = {
      {"missing created_at is the epoch", json{{"id", "e"}},
       [](const Entry& e) {
         // A map with only an id has no creation time, so it falls back to unixEpoch(). The update
         // time follows the creation time, so it is the epoch too.
         EXPECT_EQ(e.createdAt, unixEpoch());
         EXPECT_EQ(e.updatedAt, unixEpoch());
       }},
      {"unparsable created_at is the epoch", json{{"created_at", "yesterday"}},
       [](const Entry& e) { EXPECT_EQ(e.createdAt, unixEpoch()); }},
      {"a number is no time", json{{"created_at", 1769850307004}}, [](const Entry& e) { EXPECT_EQ(e.createdAt, unixEpoch()); }},
      {"the update time is the creation time, whatever the map says",
       json{{"created_at", "2026-01-31T09:05:07.004012Z"}, {"updated_at", "2030-01-01T00:00:00Z"}},
       [](const Entry& e) { EXPECT_EQ(e.updatedAt, at("2026-01-31T09:05:07.004012Z")); }},
      {"every wire field", json{{"id", "e1"}, {"room_id", "r"}, {"ciphertext", "c"}, {"nonce", "n"},
                                {"device_id", "d"}, {"sequence_number", 4.0}, {"room_key_ref", "master_secret_x"}},
       [](const Entry& e) {
         // Each wire key lands in its camel-case field with no change to its value.
         EXPECT_EQ(e.id, "e1");
         EXPECT_EQ(e.roomId, "r");
         EXPECT_EQ(e.ciphertext, "c");
         EXPECT_EQ(e.nonce, "n");
         EXPECT_EQ(e.deviceId, "d");
         // sequence_number arrives as the JSON double 4.0 and still reads as the integer 4, so a
         // whole number in floating form is accepted.
         EXPECT_EQ(e.sequenceNumber, 4);
         EXPECT_EQ(e.roomKeyRef, "master_secret_x");
       }},
      // A relay or a peer could otherwise plant a plaintext that was never sent, or mark an
      // entry deleted, delivered, acknowledged or receipted.
      {"local-only columns never come from the network",
       json{{"id", "e"}, {"decrypted_content", "planted"}, {"is_synced", 1}, {"is_deleted", 1}, {"sync_state", 2},
            {"ack_state", 1}, {"receipt_sent", 1}, {"server_seq", 7}, {"server_sequence", 41}},
       [](const Entry& e) {
         // All seven local-only keys in the map are dropped, so every matching field keeps the
         // value of a default Entry.
         EXPECT_EQ(e.decryptedContent, std::nullopt);
         EXPECT_FALSE(e.isSynced);
         EXPECT_FALSE(e.isDeleted);
         EXPECT_EQ(e.syncState, 0);
         EXPECT_EQ(e.ackState, 0);
         EXPECT_FALSE(e.receiptSent);
         // Neither server_seq nor server_sequence fills serverSeq, so no spelling of that key gets
         // through.
         EXPECT_EQ(e.serverSeq, std::nullopt);
       }},
      {"mistyped wire fields read as absent", json{{"id", 5}, {"sequence_number", "3"}, {"room_key_ref", 1}},
       [](const Entry& e) {
         // No coercion happens: the number 5 does not become the id "5", and the string "3" does
         // not become a sequence number. A mistyped key reads as if absent.
         EXPECT_EQ(e.id, "");
         EXPECT_EQ(e.sequenceNumber, std::nullopt);
         EXPECT_EQ(e.roomKeyRef, std::nullopt);
       }},
      {"not an object", json::array({1, 2}), [](const Entry& e) { EXPECT_EQ(e, Entry{}); }},
  };
  // SCOPED_TRACE adds the case label to any failure inside the check, so a failure names its case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The "not an object" case expects a default-constructed Entry, so entryFromMap gives defaults
    // for a JSON array rather than throwing.
    c.check(entryFromMap(c.map));
  }
}

// The relay form holds only the wire keys. decryptedContent and syncState are set on the entry and
// must not appear. A creation time given with three fractional digits is written with six.
TEST(EntryRelayFormTest, HasExactlyTheWireKeysWithTheFixedWidthTime) {
  // makeEntry supplies the ciphertext, nonce and device id that appear in the expected object.
  Entry entry = test::makeEntry("e1", "room-a", "2026-01-31T09:05:07.004Z");
  entry.sequenceNumber = 3;
  entry.roomKeyRef = "master_secret_x";
  entry.decryptedContent = "secret text";
  entry.syncState = 2;
  const json expected = {{"id", "e1"},
                         {"room_id", "room-a"},
                         {"ciphertext", "c2VhbGVk"},
                         {"nonce", "bm9uY2U="},
                         {"created_at", "2026-01-31T09:05:07.004000Z"},
                         {"device_id", "device-a"},
                         {"sequence_number", 3},
                         {"room_key_ref", "master_secret_x"}};
  // Comparing whole JSON objects means any extra key, such as a local-only column, fails the test.
  EXPECT_EQ(toRelayForm(entry), expected);
  // And the relay form reads back as the same wire fields.
  const Entry back = entryFromMap(toRelayForm(entry));
  EXPECT_EQ(back.createdAt, entry.createdAt);
  EXPECT_EQ(back.sequenceNumber, 3);
}

// Uses the VaultTest fixture for db(), restart() and rawConnection() on the same vault file.
class RecordRowsTest : public VaultTest {};

// Every optional field is given a non-default value, so a column that saveRoom or getRoom dropped
// would show up as a mismatch.
TEST_F(RecordRowsTest, RoomsRoundTripEveryField) {
  Room room = test::makeRoom("room-a", "2026-01-31T09:05:07.004012Z");
  room.peerId = "peer";
  room.lastSyncCursor = "12|abc";
  room.lastSyncedAt = at("2026-02-01T00:00:00.5Z");
  room.status = std::string(room_status::kSynced);
  // The colour is above 2^31, so this checks that it is stored and read back without loss of
  // range. receiverColor is 0 to tell a set zero apart from nullopt.
  room.senderColor = 0xFF112233;
  room.receiverColor = 0;
  room.relaySecret = "relay";
  room.participantId = "participant";
  room.nextLocalSeq = 9;
  room.lastRemoteSeq = 4;
  room.lastKickAt = at("2026-02-02T00:00:00Z");
  room.isPublished = true;
  room.lastOpenedAt = at("2026-02-03T00:00:00.000001Z");
  room.isDemo = true;
  room.sortOrder = 3;
  run(db().saveRoom(room));
  EXPECT_EQ(run(db().getRoom("room-a")), room);

  // Saving again updates every column but leaves the one the record does not have.
  restart();
  // safety_number is a column with no Room field, so it can only be set through raw SQL.
  rawConnection()->exec("UPDATE rooms SET safety_number = 'kept'");
  room.name = "Renamed";
  // Clearing optionals checks that a second save writes NULL over the earlier values rather than
  // keeping them.
  room.peerId.reset();
  room.senderColor.reset();
  run(db().saveRoom(room));
  EXPECT_EQ(run(db().getRoom("room-a")), room);
  restart();
  // The column survives the second save, so saveRoom's update writes only the record's own
  // columns.
  EXPECT_EQ(rawConnection()->queryInteger("SELECT count(*) FROM rooms WHERE safety_number = 'kept'"), 1);
}

TEST_F(RecordRowsTest, UnknownColumnsAndOddValuesInOldRowsReadWithTheDefaults) {
  run(db().warmUp());
  restart();
  {
    auto raw = rawConnection();
    // Columns this build does not know are ignored.
    raw->exec("ALTER TABLE rooms ADD COLUMN future_flag INTEGER DEFAULT 7");
    raw->exec("ALTER TABLE entries ADD COLUMN future_text TEXT DEFAULT 'x'");
    // The inserted room row leaves cursor, status and next_local_seq NULL and puts text into
    // integer columns, to exercise each fallback on read.
    raw->exec(
        "INSERT INTO rooms (id, name, created_at, room_key_ref, last_sync_cursor, status, next_local_seq, "
        "last_remote_seq, is_published, is_demo, sort_order, sender_color, last_kick_at) VALUES "
        "('r', 'R', '2026-01-01T00:00:00Z', 'k', NULL, NULL, NULL, 'many', 2, '1', 'first', 'red', 'never')");
    raw->exec(
        "INSERT INTO entries (id, room_id, ciphertext, nonce, created_at, updated_at, device_id, is_synced, "
        "sync_state, ack_state, server_seq) VALUES "
        "('e', 'r', 'c', 'n', 'garbage', '2026-01-01T00:00:01Z', 'd', 2, 'x', 1.5, 'nine')");
  }
  const auto room = run(db().getRoom("r"));
  ASSERT_TRUE(room);
  // NULL maps to "0", "Offline" and 1 in the three reads that follow. The text 'many' reads as 0,
  // and is_published 2 reads as false.
  EXPECT_EQ(room->lastSyncCursor, "0");
  EXPECT_EQ(room->status, "Offline");
  EXPECT_EQ(room->nextLocalSeq, 1);
  EXPECT_EQ(room->lastRemoteSeq, 0);
  EXPECT_FALSE(room->isPublished);
  EXPECT_TRUE(room->isDemo);  // '1' in an INTEGER column is stored as the integer 1
  // The texts 'first', 'red' and 'never' read as 0 and as absent colour and kick time, not as
  // errors.
  EXPECT_EQ(room->sortOrder, 0);
  EXPECT_EQ(room->senderColor, std::nullopt);
  EXPECT_EQ(room->lastKickAt, std::nullopt);

  const auto entries = run(db().getLatestEntries("r"));
  ASSERT_EQ(entries.size(), 1u);
  // 'garbage' gives the epoch, but the stored updated_at keeps its own time. A row read differs
  // here from entryFromMap, where the update time follows creation.
  EXPECT_EQ(entries[0].createdAt, unixEpoch());
  EXPECT_EQ(entries[0].updatedAt, at("2026-01-01T00:00:01Z"));
  // is_synced 2, sync_state 'x', ack_state 1.5 and server_seq 'nine' all read as their defaults.
  EXPECT_FALSE(entries[0].isSynced);
  EXPECT_EQ(entries[0].syncState, 0);
  EXPECT_EQ(entries[0].ackState, 0);
  EXPECT_EQ(entries[0].serverSeq, std::nullopt);
}

// Unlike an entry, a room whose creation time won't parse throws VaultError. Listing all rooms
// fails as a whole, while a direct read of a good room still works.
TEST_F(RecordRowsTest, ARoomWithAnUnreadableCreationTimeFailsTheRead) {
  run(db().saveRoom(test::makeRoom("good")));
  restart();
  rawConnection()->exec(
      "INSERT INTO rooms (id, name, created_at, room_key_ref) VALUES ('bad', 'B', 'last tuesday', 'k')");
  EXPECT_THROW(run(db().getRooms()), VaultError);
  EXPECT_THROW(run(db().getRoom("bad")), VaultError);
  EXPECT_TRUE(run(db().getRoom("good")));
}

TEST_F(RecordRowsTest, EntryTimesKeepMicrosecondsAndSortAsText) {
  run(db().saveRoom(test::makeRoom("r")));
  // Inserted out of order; zero microseconds and zero milliseconds included.
  const char* times[] = {"2026-01-31T09:05:07.100000Z", "2026-01-31T09:05:07.000000Z", "2026-01-31T09:05:07.000001Z",
                         "2026-01-31T09:05:06.999999Z", "2026-01-31T09:05:07.010000Z"};
  std::vector<Entry> written;
  for (int i = 0; i < 5; ++i) {
    written.push_back(test::makeEntry("e" + std::to_string(i), "r", times[i]));
    run(db().insertEntry(written.back()));
  }
  const auto read = run(db().getLatestEntries("r"));
  ASSERT_EQ(read.size(), 5u);
  // Reads come back strictly newest first.
  for (std::size_t i = 1; i < read.size(); ++i) EXPECT_GT(read[i - 1].createdAt, read[i].createdAt);
  for (const Entry& entry : read) {
    const auto it = std::find_if(written.begin(), written.end(), [&](const Entry& w) { return w.id == entry.id; });
    EXPECT_EQ(entry.createdAt, it->createdAt);
  }
  restart();
  // 27 characters is 19 for date and seconds, plus the dot, six digits and Z. A fixed width keeps
  // text order equal to time order: with variable width ".1Z" would sort after ".100001Z".
  EXPECT_EQ(rawConnection()->queryInteger("SELECT count(*) FROM entries WHERE length(created_at) = 27"), 5);
}

// isSynced is derived from syncState alone: states 0, 1 and 3 all read false, and only 2 reads
// true.
TEST_F(RecordRowsTest, IsSyncedFollowsSyncStateTwoOnly) {
  run(db().saveRoom(test::makeRoom("r")));
  run(db().insertEntry(test::makeEntry("e", "r", "2026-01-31T09:05:07Z")));
  for (const std::int64_t state : {0, 1, 2, 3}) {
    run(db().setEntrySyncState("e", state));
    const auto entries = run(db().getLatestEntries("r"));
    EXPECT_EQ(entries.at(0).syncState, state);
    EXPECT_EQ(entries.at(0).isSynced, state == 2) << state;
  }
}

}  // namespace
}  // namespace qm
