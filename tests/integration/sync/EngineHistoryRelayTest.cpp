#include "sync/history/HistorySyncManager.h"

#include <algorithm>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/EngineFixture.h"
#include "util/Base64.h"
#include "util/Log.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
using namespace std::chrono_literals;
using test::EngineDevice;
using test::SharedRoom;

class EngineHistoryRelayTest : public test::EngineFixture {
 protected:
  // `count` entries of this device already on the relay, oldest first, a millisecond apart.
  std::vector<Entry> storeHistory(EngineDevice& device, const SharedRoom& room, int count, const std::string& label,
                                  std::int64_t syncState = sync_state::kOnRelay) {
    std::vector<Entry> entries;
    const UtcTime start = SystemClock::instance().now() - std::chrono::hours(1);
    for (int i = 0; i < count; ++i) {
      Entry entry = run(device.sealedEntry(room, label + " " + std::to_string(i), start + std::chrono::milliseconds(i)));
      entry.syncState = syncState;
      entry.isSynced = syncState == sync_state::kOnRelay;
      run(device.database->insertEntry(entry));
      entries.push_back(std::move(entry));
    }
    return entries;
  }
  std::size_t entryCount(EngineDevice& device, const SharedRoom& room) { return run(device.entries(room.id)).size(); }
};

TEST_F(EngineHistoryRelayTest, ADeviceWithoutEntriesRestoresThePeersHistoryInChunksOf200) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  run(a.install(room, b.maskedIn(room)));
  run(b.install(room, a.maskedIn(room)));
  // The oldest five never reached the relay: a donor keeps them to itself.
  const std::vector<Entry> failed = storeHistory(a, room, 5, "failed", sync_state::kFailed);
  const std::vector<Entry> history = storeHistory(a, room, 450, "history");
  LogCapture log;

  ASSERT_TRUE(run(a.connect(room)));
  ASSERT_TRUE(run(b.connect(room)));  // connecting starts the transfer
  ASSERT_TRUE(eventually([&] { return !b.eventsOf(SyncEventType::historyRecoveryComplete).empty(); }, 60s));

  const std::vector<Entry> restored = run(b.entries(room.id));
  ASSERT_EQ(restored.size(), 450u);
  std::set<std::string> ids;
  for (const Entry& entry : restored) {
    ids.insert(entry.id);
    EXPECT_TRUE(entry.decryptedContent && entry.decryptedContent->starts_with("history ")) << entry.id;
    EXPECT_EQ(entry.deviceId, a.maskedIn(room));
    EXPECT_EQ(entry.syncState, 2);
  }
  for (const Entry& entry : failed) EXPECT_FALSE(ids.contains(entry.id)) << "a failed entry was donated";

  const std::string prefix = "HistorySyncManager: ";
  EXPECT_EQ(log.count(prefix + "Sending history_chunk with 200 messages for room=" + room.id), 2u);
  EXPECT_EQ(log.count(prefix + "Sending history_chunk with 50 messages for room=" + room.id), 1u);
  EXPECT_EQ(log.count(prefix + "Sending history_ack for last_message_id="), 3u);
  EXPECT_EQ(log.count(prefix + "Ingested "), 3u);
  EXPECT_TRUE(log.contains(prefix + "Resetting state from receiving to idle for room=" + room.id +
                           ". Reason: Transfer complete (Receiver)"));
  ASSERT_TRUE(eventually([&] { return log.contains(prefix + "Resetting state from donating to idle for room=" + room.id); }));
  const auto chunks = call([&] {
    const auto received = b.eventsOf(SyncEventType::entryReceived);
    return std::count_if(received.begin(), received.end(), [](const SyncEvent& e) { return e.subject == "history_chunk"; });
  });
  EXPECT_EQ(chunks, 3);
}

TEST_F(EngineHistoryRelayTest, LongMessagesTravelInChunksTheRelayAccepts) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  run(a.install(room, b.maskedIn(room)));
  run(b.install(room, a.maskedIn(room)));
  // 150 messages of 3,000 three-byte characters: some 1.8 MB sealed, more than one relay row
  // may carry.
  std::string longText;
  for (int i = 0; i < 3000; ++i) longText += "\u20ac";
  const UtcTime start = SystemClock::instance().now() - std::chrono::hours(1);
  for (int i = 0; i < 150; ++i) {
    Entry entry = run(a.sealedEntry(room, longText, start + std::chrono::milliseconds(i)));
    entry.syncState = sync_state::kOnRelay;
    run(a.database->insertEntry(entry));
  }
  ASSERT_TRUE(run(a.connect(room)));
  ASSERT_TRUE(run(b.connect(room)));
  ASSERT_TRUE(eventually([&] { return !b.eventsOf(SyncEventType::historyRecoveryComplete).empty(); }, 60s));
  const std::vector<Entry> restored = run(b.entries(room.id));
  ASSERT_EQ(restored.size(), 150u);
  for (const Entry& entry : restored) EXPECT_EQ(entry.decryptedContent, longText);
}

TEST_F(EngineHistoryRelayTest, BothSidesStartingAtOnceTimeOutAndALaterStartSucceeds) {
  Timings quick;
  quick.historyStepTimeout = 1500ms;
  EngineDevice& a = engineDevice(quick);
  EngineDevice& b = engineDevice(quick);
  const SharedRoom room = test::makeSharedRoom();
  LogCapture log;
  // Connecting asks for history on both sides; with nothing to give, both requests time out.
  pairDirectly(a, b, room);
  ASSERT_TRUE(eventually([&] { return log.count("HistorySyncManager: Timeout reached in state=requesting") == 2; }));
  storeHistory(a, room, 3, "from a");
  storeHistory(b, room, 2, "from b");
  log.clear();

  // Each asks as the invited side, so each decides it can help the other: both donate, each
  // ignores the other's offer, both give up at the time-out.
  call([&] {
    a.engine->triggerHistorySync(room.id, true);
    b.engine->triggerHistorySync(room.id, true);
  });
  ASSERT_TRUE(eventually([&] { return log.count("HistorySyncManager: Timeout reached in state=donating") == 2; }, 20s));
  EXPECT_EQ(log.count("HistorySyncManager: Ignoring offer because state=donating"), 2u);
  EXPECT_EQ(entryCount(b, room), 2u);
  EXPECT_EQ(entryCount(a, room), 3u);

  call([&] { b.engine->triggerHistorySync(room.id, true); });
  ASSERT_TRUE(eventually([&] { return !b.eventsOf(SyncEventType::historyRecoveryComplete).empty(); }, 20s));
  EXPECT_EQ(entryCount(b, room), 5u);
}

TEST_F(EngineHistoryRelayTest, AGuestGetsTheHostsHistoryOnlyOnceThePairingHasCompleted) {
  EngineDevice& host = engineDevice();
  EngineDevice& guest = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  // The host waits for a pair; the guest holds the room's relay secret but not its keys.
  run(host.install(room, std::nullopt, "WaitingForPair"));
  const std::vector<Entry> history = storeHistory(host, room, 60, "before pairing");
  Room placeholder;
  placeholder.id = room.id;
  placeholder.name = "Joining";
  placeholder.createdAt = SystemClock::instance().now();
  placeholder.roomKeyRef = "pending_" + room.id;
  placeholder.relaySecret = room.relaySecret;
  run(guest.database->saveRoom(placeholder));
  LogCapture log;
  ASSERT_TRUE(run(host.connect(room)));
  ASSERT_TRUE(run(guest.connect(room)));

  // A guest without keys asks for nothing on connecting; one that asks anyway gets nothing.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(log.contains("HistorySyncManager: Starting history sync"));
  call([&] { guest.engine->history().startSync(room.id); });
  ASSERT_TRUE(eventually([&] {
    return log.contains("HistorySyncManager: Holding back history_request from " + guest.maskedIn(room));
  }));
  EXPECT_FALSE(log.contains("HistorySyncManager: Becoming DONOR"));

  // The pairing completes: the guest stores the keys and the host as its peer and asks as the
  // invited side; its request reaches the host before the host has stored its new peer.
  guest.transport->store->values[room.keyRef] = base64Encode(room.master.view());
  Room paired = placeholder;
  paired.roomKeyRef = room.keyRef;
  paired.peerId = host.maskedIn(room);
  paired.status = "Synced";
  paired.isPublished = true;
  run(guest.database->saveRoom(paired));
  run(guest.database->addRoomKey(room.id, room.keyRef));
  log.clear();
  call([&] { guest.engine->triggerHistorySync(room.id, true); });
  ASSERT_TRUE(eventually([&] {
    return log.contains("HistorySyncManager: Holding back history_request from " + guest.maskedIn(room));
  }));
  EXPECT_TRUE(log.contains("HistorySyncManager: Replacing the pending history_request for room=" + room.id));

  // The host stores its peer and starts its side: the held request is answered.
  run(host.database->setPeerId(room.id, guest.maskedIn(room)));
  call([&] { host.engine->triggerHistorySync(room.id, false); });
  ASSERT_TRUE(eventually([&] { return !guest.eventsOf(SyncEventType::historyRecoveryComplete).empty(); }, 30s));
  const std::vector<Entry> restored = run(guest.entries(room.id));
  EXPECT_EQ(restored.size(), history.size());
  for (const Entry& entry : restored) EXPECT_TRUE(entry.decryptedContent.has_value()) << entry.id;
}

}  // namespace
}  // namespace qm
