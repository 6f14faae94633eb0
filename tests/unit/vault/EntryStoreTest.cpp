/*
 * Tests EntryStore's behaviour through DatabaseService: storing entries, ingesting remote copies,
 * timeline paging and its query plans, pending and receipt lists, bulk state updates and the
 * history high-water mark. Each test starts with rooms room-a and room-b. Rows are checked through
 * a second raw connection opened beside the service, and that connection can also install a
 * trigger that refuses updates to one entry, to show that a batch is all or nothing. Room ids
 * given to queries match regardless of case, while the foreign key on stored entries needs the
 * exact id.
 */
#include "vault/EntryStore.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "VaultTestSupport.h"
#include "vault/RecordRows.h"
#include "vault/TimelineQueries.h"

namespace qm {
namespace {

using test::makeEntry;
using test::makeRoom;

// Keeps the order of the input, so tests compare the order a query returned as well as its
// members.
std::vector<std::string> idsOf(const std::vector<Entry>& entries) {
  std::vector<std::string> ids;
  for (const Entry& entry : entries) ids.push_back(entry.id);
  return ids;
}

class EntryStoreTest : public test::VaultTest {
 protected:
  void SetUp() override {
    // Entries need an existing room for their foreign key, and their default key comes from it.
    run(db().saveRoom(makeRoom("room-a")));
    run(db().saveRoom(makeRoom("room-b")));
  }
  // The stored row, read beside the service through a second connection (the log allows it).
  std::optional<Entry> entry(const std::string& id) {
    // Opened once on first use, reused for later reads and triggers, and closed in TearDown.
    if (!raw_) raw_ = rawConnection();
    auto select = raw_->prepare("SELECT * FROM entries WHERE id = ?");
    select.bindAll(id);
    // readEntries maps the full row to an Entry, so whole entries can be compared with what was
    // written.
    auto rows = vault::readEntries(select);
    if (rows.empty()) return std::nullopt;
    return rows.front();
  }
  // Makes the vault refuse any change to the entry `id`, to show that a batch is all or nothing.
  void refuseChangesTo(const std::string& id) {
    if (!raw_) raw_ = rawConnection();
    // The trigger fires only on UPDATE of that id. The ABORT makes the statement fail, so a batch
    // touching it must roll back. Inserts are not refused.
    raw_->exec("CREATE TRIGGER refuse_change BEFORE UPDATE ON entries WHEN old.id = '" + id +
               "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  void TearDown() override {
    if (raw_) raw_->close();
  }

  std::unique_ptr<sqlite::Connection> raw_;
};

TEST_F(EntryStoreTest, InsertEntryTakesTheRoomKeyWhenItHasNoneAndReplacesTheSameId) {
  Entry own = makeEntry("own", "room-a", "2026-01-01T00:00:01Z");
  own.roomKeyRef = "master_secret_own";
  Entry none = makeEntry("none", "ROOM-A", "2026-01-01T00:00:02Z");
  Entry empty = makeEntry("empty", "room-a", "2026-01-01T00:00:03Z");
  empty.roomKeyRef = "";
  Entry orphan = makeEntry("orphan", "room-a", "2026-01-01T00:00:04Z");
  run(db().insertEntry(own));
  run(db().deleteRoom("room-b"));
  run(db().insertEntry(empty));
  run(db().insertEntry(orphan));
  EXPECT_EQ(entry("own")->roomKeyRef, "master_secret_own");
  // An entry with an empty key, or one inserted with the default from makeEntry, takes the room's
  // key, here master_secret_room-a.
  EXPECT_EQ(entry("empty")->roomKeyRef, "master_secret_room-a");
  EXPECT_EQ(entry("orphan")->roomKeyRef, "master_secret_room-a");

  own.ciphertext = "replaced";
  // Inserting an existing id replaces the stored row rather than failing.
  run(db().insertEntry(own));
  EXPECT_EQ(entry("own")->ciphertext, "replaced");
  // "ROOM-A" names no room exactly, so the foreign key refuses it and the failure surfaces as
  // VaultError.
  EXPECT_THROW(run(db().insertEntry(none)), VaultError);  // no room "ROOM-A" for the foreign key
}

TEST_F(EntryStoreTest, IngestNeverResurrectsMovesOrForgets) {
  Entry stored = makeEntry("e", "room-a", "2026-01-01T00:00:01Z");
  stored.roomKeyRef = "master_secret_old";
  stored.decryptedContent = "hello";
  stored.sequenceNumber = 5;
  stored.serverSeq = 5;

  struct Case {
    const char* what;
    bool storedDeleted;
    std::function<void(Entry&)> incoming;
    std::function<void(const Entry&)> check;
  };
  // Each case starts from the same stored entry, changes the incoming copy in one way and checks
  // only the field that rule governs.
  const Case cases[] = {
      {"a deleted entry stays deleted", true, [](Entry&) {},
       [](const Entry& e) { EXPECT_TRUE(e.isDeleted); }},
      {"a remote deletion is taken", false, [](Entry& in) { in.isDeleted = true; },
       [](const Entry& e) { EXPECT_TRUE(e.isDeleted); }},
      {"the creation time never moves", false, [](Entry& in) { in.createdAt = *parseUtcTime("2030-01-01T00:00:00Z"); },
       [](const Entry& e) { EXPECT_EQ(e.createdAt, *parseUtcTime("2026-01-01T00:00:01Z")); }},
      {"a stored text is kept when the copy has none", false, [](Entry& in) { in.decryptedContent.reset(); },
       [](const Entry& e) { EXPECT_EQ(e.decryptedContent, "hello"); }},
      {"a new text replaces the stored one", false, [](Entry& in) { in.decryptedContent = "hi"; },
       [](const Entry& e) { EXPECT_EQ(e.decryptedContent, "hi"); }},
      {"a stored key is kept when the copy names none", false, [](Entry& in) { in.roomKeyRef.reset(); },
       [](const Entry& e) { EXPECT_EQ(e.roomKeyRef, "master_secret_old"); }},
      {"the copy's key wins", false, [](Entry& in) { in.roomKeyRef = "master_secret_new"; },
       [](const Entry& e) { EXPECT_EQ(e.roomKeyRef, "master_secret_new"); }},
      {"a stored relay sequence is kept when the copy has none", false, [](Entry& in) { in.serverSeq.reset(); },
       [](const Entry& e) { EXPECT_EQ(e.serverSeq, 5); }},
      {"relay state and sequence are taken", false, [](Entry& in) { in.serverSeq = 77; },
       [](const Entry& e) {
         EXPECT_EQ(e.syncState, 2);
         EXPECT_TRUE(e.isSynced);
         EXPECT_EQ(e.serverSeq, 77);
         EXPECT_EQ(e.updatedAt, *parseUtcTime("2026-02-02T00:00:00Z"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entry existing = stored;
    existing.isDeleted = c.storedDeleted;
    // insertEntry replaces the row with the same id, so each case begins again from stored and not
    // from the previous case's result.
    run(db().insertEntry(existing));
    Entry incoming = makeEntry("e", "room-a", "2026-01-01T00:00:01Z");
    // Every copy carries a later update time and relay state 2, which only the last case checks
    // are taken.
    incoming.updatedAt = *parseUtcTime("2026-02-02T00:00:00Z");
    incoming.syncState = 2;
    incoming.isSynced = true;
    c.incoming(incoming);
    run(db().upsertRemoteEntries({incoming}));
    const auto row = entry("e");
    ASSERT_TRUE(row);
    c.check(*row);
  }
}

TEST_F(EntryStoreTest, IngestFillsMissingKeysFromTheRoomAndStoresNewEntriesWhole) {
  Entry keyless = makeEntry("keyless", "ROOM-A", "2026-01-01T00:00:01Z");
  keyless.roomId = "room-a";
  Entry full = makeEntry("full", "room-a", "2026-01-01T00:00:02Z", "peer");
  full.syncState = 2;
  full.isSynced = true;
  full.serverSeq = 12;
  full.sequenceNumber = 3;
  full.roomKeyRef = "master_secret_other";
  full.decryptedContent = "text";
  Entry legacy = makeEntry("legacy", "room-a", "2026-01-01T00:00:03Z");
  run(db().insertEntry(legacy));
  // ack state 1, which the ingest below must keep.
  run(db().markAcked({"legacy"}));  // give it a state that the ingest must not lose
  restart();
  // A NULL key, written around the service, stands for an old row that never had one.
  rawConnection()->exec("UPDATE entries SET room_key_ref = NULL WHERE id = 'legacy'");

  run(db().upsertRemoteEntries({keyless, full, makeEntry("legacy", "room-a", "2026-01-01T00:00:03Z")}));
  EXPECT_EQ(entry("keyless")->roomKeyRef, "master_secret_room-a");
  // A new entry is stored whole: every field equals the copy, including its own key rather than
  // the room's.
  EXPECT_EQ(entry("full"), full);
  EXPECT_EQ(entry("legacy")->roomKeyRef, "master_secret_room-a");
  EXPECT_EQ(entry("legacy")->ackState, 1);
}

TEST_F(EntryStoreTest, IngestLeavesAnEntryOfAnotherRoomAlone) {
  Entry theirs = makeEntry("shared-id", "room-b", "2026-01-01T00:00:01Z");
  theirs.decryptedContent = "room b text";
  run(db().insertEntry(theirs));
  Entry intruder = makeEntry("shared-id", "room-a", "2026-01-01T00:00:01Z");
  intruder.isDeleted = true;
  intruder.decryptedContent = "forged";
  // The same id in a different room must change nothing: neither deletion nor text.
  run(db().upsertRemoteEntries({intruder}));
  auto row = entry("shared-id");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->roomId, "room-b");
  EXPECT_FALSE(row->isDeleted);
  EXPECT_EQ(row->decryptedContent, "room b text");

  // The same room written in another case is the same room.
  Entry sameRoom = makeEntry("shared-id", "ROOM-B", "2026-01-01T00:00:01Z");
  sameRoom.serverSeq = 9;
  run(db().upsertRemoteEntries({sameRoom}));
  // "ROOM-B" matches room-b, so this copy counts as the same entry and its server sequence 9 is
  // taken.
  EXPECT_EQ(entry("shared-id")->serverSeq, 9);
}

TEST_F(EntryStoreTest, AnIngestThatFailsPartWayStoresNothing) {
  run(db().upsertRemoteEntries({makeEntry("a1", "room-a", "2026-01-01T00:00:01Z")}));
  // The second entry names a room that does not exist, which the foreign key refuses.
  EXPECT_THROW(run(db().upsertRemoteEntries({makeEntry("a2", "room-a", "2026-01-01T00:00:02Z"),
                                             makeEntry("x", "no-such-room", "2026-01-01T00:00:03Z")})),
               VaultError);
  // The failure rolls back the whole batch, so a2 is missing even though its room exists.
  EXPECT_EQ(idsOf(run(db().getLatestEntries("room-a"))), std::vector<std::string>{"a1"});
}

TEST_F(EntryStoreTest, LatestEntriesAreTheNewestHundredNotDeletedSignalsIncluded) {
  std::vector<Entry> batch;
  for (int i = 0; i < 120; ++i) {
    char time[40];
    // i runs from 0 to 119 and becomes minute i / 60 and second i % 60. For example, i = 119 gives
    // 00:01:59, so ids e1000 to e1119 sort by time in the same order as by id.
    std::snprintf(time, sizeof time, "2026-01-01T00:%02d:%02d.000000Z", i / 60, i % 60);
    Entry e = makeEntry("e" + std::to_string(1000 + i), "room-a", time);
    if (i == 119) e.isDeleted = true;
    if (i == 118) e.ciphertext = e.nonce = std::string(kSignalMarker);
    batch.push_back(e);
  }
  run(db().upsertRemoteEntries(batch));
  const auto latest = run(db().getLatestEntries("ROOM-A"));
  ASSERT_EQ(latest.size(), 100u);
  // e1119 is deleted and skipped, so the signal e1118 is newest. A hundred entries down from it
  // end at e1019, since 1118 - 99 = 1019.
  EXPECT_EQ(latest.front().id, "e1118");  // the signal, newest that is not deleted
  EXPECT_EQ(latest.back().id, "e1019");
}

TEST_F(EntryStoreTest, PagingFollowsTheTotalOrderAndStartsAtTheNewestForAnUnknownAnchor) {
  // Equal times are ordered by device, equal devices by id.
  const std::vector<Entry> entries = {
      makeEntry("a", "room-a", "2026-01-01T00:00:01Z", "dev-1"), makeEntry("b", "room-a", "2026-01-01T00:00:02Z", "dev-1"),
      makeEntry("c", "room-a", "2026-01-01T00:00:02Z", "dev-2"), makeEntry("d", "room-a", "2026-01-01T00:00:02Z", "dev-2"),
      makeEntry("e", "room-a", "2026-01-01T00:00:03Z", "dev-1"), makeEntry("z", "room-b", "2026-01-01T00:00:00Z", "dev-1"),
  };
  run(db().upsertRemoteEntries(entries));
  Entry deleted = makeEntry("deleted", "room-a", "2026-01-01T00:00:02.5Z");
  deleted.isDeleted = true;
  Entry signal = makeEntry("signal", "room-a", "2026-01-01T00:00:02.6Z");
  signal.ciphertext = std::string(kSignalMarker);
  run(db().upsertRemoteEntries({deleted, signal}));

  struct Case {
    std::optional<std::string> before;
    std::int64_t limit;
    std::vector<std::string> page;
  };
  // Order is newest first by time, then device, then id. At 00:00:02, d and c on dev-2 come before
  // b on dev-1, and d before c. The deleted entry and the signal appear on no page.
  const Case cases[] = {
      {std::nullopt, 10, {"e", "d", "c", "b", "a"}},
      {"no-such-id", 2, {"e", "d"}},
      {"e", 10, {"d", "c", "b", "a"}},
      {"d", 2, {"c", "b"}},
      {"c", 10, {"b", "a"}},
      {"a", 10, {}},
      {"z", 10, {}},  // an anchor from another room bounds by its time all the same
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.value_or("none"));
    EXPECT_EQ(idsOf(run(db().getEntriesBefore("ROOM-A", c.before, c.limit))), c.page);
  }
  EXPECT_EQ(run(db().getOldestEntryId("Room-A")), "a");
  // A room with no entries gives no id rather than an error.
  EXPECT_EQ(run(db().getOldestEntryId("empty-room")), std::nullopt);
}

TEST_F(EntryStoreTest, TimelineQueriesUseTheTimelineIndexWithoutSorting) {
  // Plans depend on the schema only (the vault never gathers statistics), so a small vault shows
  // the plan a large one gets.
  restart();
  auto raw = rawConnection();
  // The plan's first step must use the timeline index, and no step may build a temporary B-tree,
  // which would mean a separate sort.
  for (const char* sql : {vault::kLatestEntriesSql, vault::kNewestPageSql, vault::kPageBeforeSql}) {
    SCOPED_TRACE(sql);
    const auto plan = raw->queryPlan(sql);
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan[0].find("USING INDEX idx_entries_timeline_v4"), std::string::npos) << plan[0];
    for (const auto& step : plan) EXPECT_EQ(step.find("TEMP B-TREE"), std::string::npos) << step;
  }
  // A page before an anchor seeks to the anchor's time instead of walking down from the newest.
  const auto before = raw->queryPlan(vault::kPageBeforeSql);
  // The search term on room_id and created_at shows an index seek to the anchor's time.
  EXPECT_NE(before[0].find("(room_id=? AND created_at<?)"), std::string::npos) << before[0];
}

TEST_F(EntryStoreTest, PendingAndUnreceiptedListsRunOldestFirst) {
  Entry sent = makeEntry("sent", "room-a", "2026-01-01T00:00:01Z", "me");
  sent.syncState = 2;
  Entry failed = makeEntry("failed", "room-a", "2026-01-01T00:00:05Z", "me");
  failed.syncState = 3;
  Entry sending = makeEntry("sending", "room-a", "2026-01-01T00:00:03Z", "me");
  sending.syncState = 1;
  Entry fresh = makeEntry("fresh", "room-a", "2026-01-01T00:00:02Z", "me");
  Entry peerRead = makeEntry("peer-read", "room-a", "2026-01-01T00:00:04Z", "peer");
  peerRead.receiptSent = true;
  Entry peerNew = makeEntry("peer-new", "room-a", "2026-01-01T00:00:06Z", "peer");
  Entry peerOld = makeEntry("peer-old", "room-a", "2026-01-01T00:00:00Z", "peer");
  for (Entry e : {sent, failed, sending, fresh, peerRead, peerNew, peerOld}) {
    // Peer entries are marked sent so that they stay out of the pending list, which is built from
    // sync state alone.
    if (e.deviceId == "peer") e.syncState = 2;
    run(db().insertEntry(e));
  }

  // States 0 and 1 are pending, while 2 (sent) and 3 (failed) are not. Sorting by time puts fresh
  // at 00:02 before sending at 00:03.
  EXPECT_EQ(idsOf(run(db().getPendingEntries("ROOM-A"))), (std::vector<std::string>{"fresh", "sending"}));
  EXPECT_EQ(run(db().countPending("ROOM-A")), 2);
  EXPECT_EQ(run(db().countPending("room-b")), 0);
  // Peer entries whose receipt is not yet sent, oldest first. peer-read is left out because its
  // receipt was already sent.
  EXPECT_EQ(idsOf(run(db().getUnreceiptedPeerEntries("ROOM-A", "me"))),
            (std::vector<std::string>{"peer-old", "peer-new"}));
}

TEST_F(EntryStoreTest, MarkReceiptsSentReportsWhetherAnythingChanged) {
  run(db().insertEntry(makeEntry("e1", "room-a", "2026-01-01T00:00:01Z", "peer")));
  run(db().insertEntry(makeEntry("e2", "room-a", "2026-01-01T00:00:02Z", "peer")));
  restart();
  store_->operations.clear();
  // An empty list returns false before opening the vault, so the store sees no key read.
  EXPECT_FALSE(run(db().markReceiptsSent({})));
  EXPECT_TRUE(store_->operations.empty()) << "an empty list must not even open the vault";

  struct Case {
    std::vector<std::string> ids;
    bool changed;
  };
  // The second e1 and unknown change nothing. e1 with e2 is true because e2 was still unmarked,
  // which leaves the final e2 with nothing to change.
  const Case cases[] = {{{"e1"}, true}, {{"e1"}, false}, {{"unknown"}, false}, {{"e1", "e2"}, true}, {{"e2"}, false}};
  for (const Case& c : cases) EXPECT_EQ(run(db().markReceiptsSent(c.ids)), c.changed) << c.ids.back();
  EXPECT_TRUE(run(db().getUnreceiptedPeerEntries("room-a", "me")).empty());
}

TEST_F(EntryStoreTest, LongIdListsAreAppliedInChunksWithinOneTransaction) {
  std::vector<Entry> batch;
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) {
    ids.push_back("e" + std::to_string(10000 + i));
    batch.push_back(makeEntry(ids.back(), "room-a", "2026-01-01T00:00:01Z", "peer"));
  }
  run(db().upsertRemoteEntries(batch));

  // The last chunk fails: the first two chunks must not stay applied.
  refuseChangesTo(ids[1100]);
  EXPECT_THROW(run(db().markAcked(ids)), VaultError);
  EXPECT_THROW(run(db().markReceiptsSent(ids)), VaultError);
  // The first id is unchanged after both failures, which shows that each call rolled back as one
  // transaction.
  EXPECT_EQ(entry(ids[0])->ackState, 0);
  EXPECT_FALSE(entry(ids[0])->receiptSent);
  raw_->exec("DROP TRIGGER refuse_change");

  run(db().markAcked(ids));
  EXPECT_EQ(raw_->queryInteger("SELECT count(*) FROM entries WHERE ack_state = 1"), 1200);

  // Far more identifiers than one statement may bind.
  std::vector<std::string> many(40000, "unknown");
  many.push_back(ids[0]);
  // The result is true because ids[0] still had no receipt after the rollback above. The 40000
  // unknown ids change nothing but must bind without error.
  EXPECT_TRUE(run(db().markReceiptsSent(many)));
  run(db().markAcked(many));
}

TEST_F(EntryStoreTest, ApplyEntryStatesSkipsIncompleteItemsAndIsAllOrNothing) {
  for (const char* id : {"a", "b", "c"}) {
    Entry e = makeEntry(id, "room-a", "2026-01-01T00:00:01Z");
    e.serverSeq = 5;
    run(db().insertEntry(e));
  }
  // Each item gives an id, a sync state and an optional server sequence. An item without an id or
  // without a state is skipped. State 2 also sets isSynced, and a missing sequence keeps the
  // stored 5.
  run(db().applyEntryStates({{"a", 2, 40}, {"b", 1, std::nullopt}, {std::nullopt, 2, 41}, {"c", std::nullopt, 42}}));
  EXPECT_EQ(entry("a")->syncState, 2);
  EXPECT_TRUE(entry("a")->isSynced);
  EXPECT_EQ(entry("a")->serverSeq, 40);
  EXPECT_EQ(entry("b")->syncState, 1);
  EXPECT_FALSE(entry("b")->isSynced);
  EXPECT_EQ(entry("b")->serverSeq, 5);
  EXPECT_EQ(entry("c")->syncState, 0);
  EXPECT_EQ(entry("c")->serverSeq, 5);

  refuseChangesTo("c");
  // Refusing c makes the batch fail, and b keeps its state 1, so the update to b was rolled back
  // with it.
  EXPECT_THROW(run(db().applyEntryStates({{"b", 3, std::nullopt}, {"c", 3, std::nullopt}})), VaultError);
  EXPECT_EQ(entry("b")->syncState, 1);
}

TEST_F(EntryStoreTest, HistoryHighWaterIsTheLargestMeasureOfLiveMessages) {
  EXPECT_EQ(run(db().getHistoryHighWater("room-a")), 0);
  struct Step {
    const char* what;
    std::function<Entry()> add;
    std::int64_t expected;
  };
  int n = 0;
  auto next = [&](std::optional<std::int64_t> server, std::optional<std::int64_t> seq) {
    Entry e = makeEntry("h" + std::to_string(n++), "room-a", "2026-01-01T00:00:01Z");
    e.serverSeq = server;
    e.sequenceNumber = seq;
    return e;
  };
  // The mark is the largest of the live-entry count, the sequence numbers and the server
  // sequences. For example, after the third step the count is 3, the largest sequence number 9 and
  // the largest server sequence 30, so the mark is 30. Deleted entries and entries whose
  // ciphertext is the text signal add nothing, even with value 99.
  const Step steps[] = {
      {"count alone", [&] { return next(std::nullopt, std::nullopt); }, 1},
      {"a larger sequence number", [&] { return next(std::nullopt, 9); }, 9},
      {"a larger server sequence", [&] { return next(30, 2); }, 30},
      {"deleted entries do not count", [&] { auto e = next(99, 99); e.isDeleted = true; return e; }, 30},
      {"signals do not count", [&] { auto e = next(98, 98); e.ciphertext = "signal"; return e; }, 30},
  };
  for (const Step& step : steps) {
    run(db().insertEntry(step.add()));
    EXPECT_EQ(run(db().getHistoryHighWater("ROOM-A")), step.expected) << step.what;
  }
}

}  // namespace
}  // namespace qm
