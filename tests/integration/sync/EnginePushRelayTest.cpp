/*
 * Integration tests of the sync engine's push path through the relay. Device A stores sealed
 * entries, pushes them, and each test then checks three things: the relay's rows (read with SQL),
 * B's vault, and the events A's engine announces. Each test builds two engine devices and a shared
 * room and pairs them, either directly or as members only. Delivery, receipts and state writes
 * happen asynchronously, so results are awaited with eventually or eventuallyAsync. Relay settings
 * changed with relaySql are set back to 300 right after the push they are meant to affect.
 */
#include "sync/SyncEngine.h"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "support/EngineFixture.h"
#include "util/Log.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
using namespace std::chrono_literals;
using test::EngineDevice;
using test::SharedRoom;

class EnginePushRelayTest : public test::EngineFixture {
 protected:
  // Stores the entries as unsent in the device's vault.
  void store(EngineDevice& device, const std::vector<Entry>& entries) {
    // The engine is not notified of these rows; only a later push run picks them up.
    for (const Entry& entry : entries) run(device.database->insertEntry(entry));
  }
  std::optional<Entry> entryOf(EngineDevice& device, const SharedRoom& room, const std::string& id) {
    return run(device.entry(room.id, id));
  }
  // How many rows the relay holds for an entry (as pushed "event" envelopes).
  int relayRowsFor(const std::string& entryId) {
    // The count has no room filter, so it covers every room; the query returns text, "0" when no
    // row matches.
    return std::stoi(test::relayQuery("select count(*) from public.messages where payload->'event'->>'id' = '" +
                                      entryId + "'"));
  }
};

TEST_F(EnginePushRelayTest, APushedMessageReachesThePeerDecryptedAndComesBackDeliveredAndRead) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  pairDirectly(a, b, room);

  const Entry sent = run(a.sealedEntry(room, "hello over the relay"));
  store(a, {sent});
  run(a.engine->push(room.id, sent.id));

  // Polled because B stores the entry only after the relay delivers it.
  ASSERT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
    const auto got = co_await b.entry(room.id, sent.id);
    co_return got && got->decryptedContent == "hello over the relay";
  })) << "B stores the message decrypted";
  const Entry received = *entryOf(b, room, sent.id);
  EXPECT_EQ(received.deviceId, a.maskedIn(room)) << "the author is the sender the relay names";
  EXPECT_EQ(received.syncState, 2);
  EXPECT_EQ(received.roomKeyRef, room.keyRef);

  // A's copy is on the relay with the sequence the relay gave the row, and B has read it.
  ASSERT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
    const auto mine = co_await a.entry(room.id, sent.id);
    // All three must hold together: the relay accepted the row, its sequence came back, and B's
    // receipt arrived.
    co_return mine && mine->syncState == 2 && mine->serverSeq && mine->ackState == 1;
  }));
  const std::string relaySeq = test::relayQuery("select server_seq from public.messages where id = '" + sent.id + "'");
  // Compared as strings because relayQuery returns text.
  EXPECT_EQ(std::to_string(*entryOf(a, room, sent.id)->serverSeq), relaySeq);
  EXPECT_TRUE(entryOf(a, room, sent.id)->isSynced);
  EXPECT_EQ(relayRowsFor(sent.id), 1);

  // The timeline heard of each step.
  call([&] {
    const auto acked = a.eventsOf(SyncEventType::entryAcked);
    EXPECT_TRUE(std::any_of(acked.begin(), acked.end(), [&](const SyncEvent& e) {
      return e.subject == sent.id && e.data && (*e.data)["syncState"] == 2;
    }));
    EXPECT_TRUE(std::any_of(acked.begin(), acked.end(), [&](const SyncEvent& e) {
      // The receipt is announced as a batch whose ids hold exactly this one entry.
      return e.subject == "batch" && e.data && (*e.data)["ackState"] == 1 && (*e.data)["ids"] == json::array({sent.id});
    }));
  });
}

TEST_F(EnginePushRelayTest, PendingEntriesGoOutInTimeThenDeviceThenIdOrder) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  pairAsMembersOnly(a, b, room);

  // All three entries share one createdAt, so their order falls to deviceId and then to id.
  const UtcTime sameInstant = SystemClock::instance().now();
  std::vector<std::string> ids = {newUuidV4(), newUuidV4(), newUuidV4()};
  std::sort(ids.begin(), ids.end());
  Entry later = run(a.sealedEntry(room, "third", sameInstant));
  // Holds the smallest id but the later device name, so despite its id it must go out last.
  later.id = ids[0];
  later.deviceId = "device-b";
  Entry secondById = run(a.sealedEntry(room, "second", sameInstant));
  secondById.id = ids[2];
  secondById.deviceId = "device-a";
  Entry firstById = run(a.sealedEntry(room, "first", sameInstant));
  // Between the two device-a entries the smaller id, ids[1], goes first; the expected order is
  // firstById, secondById, later.
  firstById.id = ids[1];
  firstById.deviceId = "device-a";
  store(a, {later, secondById, firstById});
  run(a.engine->push(room.id));

  // server_seq is the relay's arrival order; rows come back joined by newlines.
  const std::string order = test::relayQuery("select payload->'event'->>'id' from public.messages where room_id = '" +
                                             room.id + "' and payload->>'type' = 'event' order by server_seq");
  EXPECT_EQ(order, firstById.id + "\n" + secondById.id + "\n" + later.id);
  // A push of an entry without a sequence number sends the row with a newly allocated one while
  // the event's own sequence_number stays empty.
  const std::string row = test::relayQuery("select sequence_number, payload->'event'->'sequence_number' from "
                                           "public.messages where id = '" + firstById.id + "'");
  // Columns are joined by '|': the first row in this fresh room got sequence 1, and the event's
  // field is JSON null.
  EXPECT_EQ(row, "1|null");
}

TEST_F(EnginePushRelayTest, AFailedSendMarksThatEntryFailedAndLeavesTheNextPending) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  pairAsMembersOnly(a, b, room);

  const Entry first = run(a.sealedEntry(room, "refused"));
  const Entry second = run(a.sealedEntry(room, "waits", first.createdAt + 1ms));
  store(a, {first, second});
  // A rate limit of 0 makes the relay refuse the first send.
  test::relaySql("update qm_private.relay_settings set value = '0' where key = 'message_rate_limit'");
  // The run stops at the refusal, so the second entry is never tried.
  run(a.engine->push(room.id));
  test::relaySql("update qm_private.relay_settings set value = '300' where key = 'message_rate_limit'");

  // The tests read 3 as failed and 0 as still pending.
  EXPECT_EQ(entryOf(a, room, first.id)->syncState, 3);
  EXPECT_EQ(entryOf(a, room, second.id)->syncState, 0);
  call([&] {
    const auto acked = a.eventsOf(SyncEventType::entryAcked);
    // Exactly one announcement, so the waiting entry produced none.
    ASSERT_EQ(acked.size(), 1u);
    EXPECT_EQ(acked[0].subject, first.id);
    EXPECT_EQ((*acked[0].data)["syncState"], 3);
  });
  // A failed entry is not picked up again; the waiting one goes out with the next run.
  run(a.engine->push(room.id));
  EXPECT_EQ(entryOf(a, room, first.id)->syncState, 3);
  EXPECT_EQ(relayRowsFor(first.id), 0);
  EXPECT_EQ(relayRowsFor(second.id), 1);
}

TEST_F(EnginePushRelayTest, AnEntryTheRelayAcceptedIsNotSentAgainBeforeItsStateIsWritten) {
  // Delivery states are written in batches; a push run in between must not send the entry again.
  Timings slowFlush;
  // Delays writing delivery states, so the state read right after the push is still 1.
  slowFlush.ackFlush = 3s;
  EngineDevice& a = engineDevice(slowFlush);
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  pairAsMembersOnly(a, b, room);

  const Entry entry = run(a.sealedEntry(room, "once"));
  store(a, {entry});
  run(a.engine->push(room.id));
  EXPECT_EQ(entryOf(a, room, entry.id)->syncState, 1) << "accepted, its state not yet written";
  // Both runs fall inside the three-second flush window.
  run(a.engine->push(room.id));
  run(a.engine->push(room.id));
  EXPECT_EQ(relayRowsFor(entry.id), 1);
  const auto sends = call([&] {
    // Only acks without relay_row are counted; those are the answers to A's own sends.
    return std::count_if(a.transport->incoming.begin(), a.transport->incoming.end(), [&](const json& item) {
      return item.value("type", "") == "ack" && item.value("id", "") == entry.id && !item.contains("relay_row");
    });
  });
  EXPECT_EQ(sends, 1) << "the entry was sent once";
  // Once the flush runs, the state reaches 2.
  ASSERT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
    const auto stored = co_await a.entry(room.id, entry.id);
    co_return stored && stored->syncState == 2;
  }));
}

TEST_F(EnginePushRelayTest, PairingSignalsAreAnnouncedAndNeverStored) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  pairDirectly(a, b, room);
  // Only this envelope carries is_signal; the other one merely has "signal" as its text.
  const std::string signalId = "p2p_req_" + newUuidV4();
  const json signal = {{"id", signalId}, {"type", "identity_request"}, {"is_signal", true}, {"room_id", room.id},
                       {"device_id", a.deviceId()}, {"ciphertext", "signal"}, {"nonce", "signal"},
                       {"created_at", "2026-01-31T09:05:07.004Z"}, {"code_hash", "proof"}};
  // An entry that says "signal" without being one is no message either.
  const json unflagged = {{"id", newUuidV4()}, {"room_id", room.id}, {"ciphertext", "signal"}, {"nonce", "signal"},
                          {"created_at", "2026-01-31T09:05:07.004000Z"}, {"device_id", a.deviceId()}};
  SendOptions options;
  options.room = room.id;
  options.secret = room.relaySecret;
  // Sent first, so by the time the signal has been announced, this one has reached B as well.
  ASSERT_TRUE(run(a.transport->sync->sendEnvelope(json{{"type", "push"}, {"event", unflagged}}, options)));
  ASSERT_TRUE(run(a.transport->sync->sendEnvelope(json{{"type", "push"}, {"event", signal}}, options)));

  ASSERT_TRUE(eventually([&] { return !b.eventsOf(SyncEventType::identityRequestReceived).empty(); }));
  const SyncEvent event = call([&] { return b.eventsOf(SyncEventType::identityRequestReceived)[0]; });
  // The subject is the masked id the relay reports, not the device_id in the payload.
  EXPECT_EQ(event.subject, a.maskedIn(room)) << "the sender the relay names";
  EXPECT_EQ(event.roomId, room.id);
  EXPECT_EQ((*event.data)["code_hash"], "proof");
  EXPECT_EQ((*event.data)["id"], signalId);
  // Gives both envelopes time to be stored, if they were going to be, before the vault is checked.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(run(b.entries(room.id)).empty());
  EXPECT_TRUE(run(b.database->getLatestEntries(room.id)).empty()) << "signals are not stored either";
}

TEST_F(EnginePushRelayTest, ReceiptsOfABurstGoOutAsOneEnvelope) {
  EngineDevice& a = engineDevice();
  // Longer than the burst takes to arrive here, so that the burst is one burst on a busy machine.
  Timings patientReader;
  // Each receipt restarts nothing past this delay, so ten arrivals inside it share one envelope.
  patientReader.receiptDebounce = 1500ms;
  EngineDevice& b = engineDevice(patientReader);
  const SharedRoom room = test::makeSharedRoom();
  pairDirectly(a, b, room);

  std::vector<Entry> burst;
  for (int i = 0; i < 10; ++i) burst.push_back(run(a.sealedEntry(room, "burst " + std::to_string(i))));
  store(a, burst);
  run(a.engine->push(room.id));
  // Waits until all ten entries are read on A's side.
  ASSERT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
    for (const Entry& sent : burst) {
      const auto mine = co_await a.entry(room.id, sent.id);
      if (!mine || mine->ackState != 1) co_return false;
    }
    co_return true;
  }));
  // Counts receipt rows and the total number of entry ids they carry; coalesce yields 0 when there
  // are none.
  const std::string receipts = test::relayQuery(
      "select count(*), coalesce(sum(jsonb_array_length(payload->'entry_ids')), 0) from public.messages where room_id = '" +
      room.id + "' and payload->>'type' = 'receipt'");
  // "1|10" means one receipt row listing all ten entries.
  EXPECT_EQ(receipts, "1|10");
}

}  // namespace
}  // namespace qm
