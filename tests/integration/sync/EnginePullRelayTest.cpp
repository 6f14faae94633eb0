#include "sync/SyncEngine.h"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "crypto/RelayCredentials.h"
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

class EnginePullRelayTest : public test::EngineFixture {
 protected:
  // B reads without answering for a while: its receipts (and history requests) would add rows
  // to the room while it pulls, and these tests count rows.
  static Timings quietReader() {
    Timings timings;
    timings.receiptDebounce = std::chrono::seconds(60);
    return timings;
  }
  // A sends `count` messages while B is away: both are members of the room, neither channel
  // is open. B knows no peer yet, so connecting asks for no history.
  std::vector<Entry> sendWhileAway(EngineDevice& a, EngineDevice& b, const SharedRoom& room, int count) {
    run(a.install(room, b.maskedIn(room)));
    run(b.install(room, std::nullopt));
    run(a.engine->syncRoom(room.id));
    run(b.engine->syncRoom(room.id));
    std::vector<Entry> sent;
    const UtcTime start = SystemClock::instance().now();
    for (int i = 0; i < count; ++i) {
      sent.push_back(run(a.sealedEntry(room, "message " + std::to_string(i), start + std::chrono::milliseconds(i))));
      run(a.database->insertEntry(sent.back()));
    }
    run(a.engine->push(room.id));
    return sent;
  }
  // The pull pages the device's transport delivered. Read on the loop.
  static std::vector<json> pulledPages(const EngineDevice& device) {
    std::vector<json> pages;
    for (const json& item : device.transport->incoming) {
      if (item.value("type", "") == "pull_batch") pages.push_back(item);
    }
    return pages;
  }
  std::vector<json> pagesOf(const EngineDevice& device) { return call([&] { return pulledPages(device); }); }
  // The cursor a pull leaves after the room's n-th stored "event" row.
  std::string cursorAfterEventRow(const SharedRoom& room, int n) {
    return test::relayQuery("select created_at || '|' || id from public.messages where room_id = '" + room.id +
                            "' and payload->>'type' = 'event' order by created_at, id offset " + std::to_string(n - 1) +
                            " limit 1");
  }
  std::size_t entryCount(EngineDevice& device, const SharedRoom& room) { return run(device.entries(room.id)).size(); }
};

TEST_F(EnginePullRelayTest, APeerThatWasAwayPullsEverythingInPagesOfFifty) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice(quietReader());
  const SharedRoom room = test::makeSharedRoom();
  const std::vector<Entry> sent = sendWhileAway(a, b, room, 120);

  ASSERT_TRUE(run(b.connect(room)));  // connecting starts the sync pass that pulls
  ASSERT_TRUE(eventually([&] { return b.eventsOf(SyncEventType::localUpdated).size() >= 2 && pulledPages(b).size() >= 3; }));
  ASSERT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
    const std::optional<Room> stored = co_await b.database->getRoom(room.id);
    co_return stored && stored->status == "Synced" && stored->lastSyncCursor != "0";
  }));

  std::vector<std::size_t> sizes;
  for (const json& page : pagesOf(b)) sizes.push_back(page["events"].size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
  const std::vector<Entry> stored = run(b.entries(room.id));
  ASSERT_EQ(stored.size(), 120u);
  for (const Entry& entry : stored) {
    EXPECT_TRUE(entry.decryptedContent && entry.decryptedContent->starts_with("message ")) << entry.id;
    EXPECT_EQ(entry.deviceId, a.maskedIn(room));
    EXPECT_EQ(entry.syncState, 2);
  }
  EXPECT_EQ(run(b.database->getRoom(room.id))->lastSyncCursor, cursorAfterEventRow(room, 120));
}

TEST_F(EnginePullRelayTest, APassFollowsFullPagesUntilTheRelayHasNoMore) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice(quietReader());
  const SharedRoom room = test::makeSharedRoom();
  test::relaySql("update qm_private.relay_settings set value = '1000' where key = 'message_rate_limit'");
  const std::vector<Entry> sent = sendWhileAway(a, b, room, 320);
  test::relaySql("update qm_private.relay_settings set value = '300' where key = 'message_rate_limit'");

  // Six full pages and the rest, in one pass: each full page moved the cursor forward.
  ASSERT_TRUE(run(b.connect(room)));
  ASSERT_TRUE(eventually([&] { return pulledPages(b).size() >= 7; }));
  ASSERT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> { co_return (co_await b.entries(room.id)).size() >= 320u; }));
  const std::vector<json> pages = pagesOf(b);
  ASSERT_EQ(pages.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(pages[i]["events"].size(), 50u);
    EXPECT_EQ(pages[i]["has_more"], true);
  }
  EXPECT_EQ(pages[6]["events"].size(), 20u);
  EXPECT_EQ(pages[6]["has_more"], false);
  EXPECT_EQ(entryCount(b, room), 320u);
  EXPECT_EQ(run(b.database->getRoom(room.id))->lastSyncCursor, cursorAfterEventRow(room, 320));

  // A later pass starts from the cursor and finds nothing new.
  call([&] { b.engine->forgetPulled(room.id); });
  run(b.engine->syncRoom(room.id));
  ASSERT_TRUE(eventually([&] { return pulledPages(b).size() == 8; }));
  EXPECT_EQ(entryCount(b, room), 320u);
}

TEST_F(EnginePullRelayTest, AMissingRowStartsARecoverySyncAndRepeatsAreStoredOnce) {
  EngineDevice& a = engineDevice();
  EngineDevice& b = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  pairDirectly(a, b, room);
  LogCapture log;

  const Entry first = run(a.sealedEntry(room, "first"));
  run(a.database->insertEntry(first));
  run(a.engine->push(room.id));
  ASSERT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
    const auto mine = co_await a.entry(room.id, first.id);
    co_return mine && mine->ackState == 1;
  })) << "B stored it and its receipt came back";
  // Receipts, history requests and each side's own rows all took sequence numbers: no gap.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(log.count("SyncEngine: Gap detected"), 0u);
  const std::size_t pagesBefore = pagesOf(b).size();

  // A row B cannot accept (a broken signature): the relay counts it, B never sees it.
  const json forged = {{"type", "receipt"}, {"id", newUuidV4()}, {"entry_ids", json::array()}, {"sig", std::string(64, '0')}};
  const json row = {{"room_id", room.id},
                    {"device_id", a.maskedIn(room)},
                    {"payload", forged},
                    {"relay_auth", crypto::relayAuthDigest(room.relaySecret)}};
  run(a.transport->relay->insert("messages", row));

  const Entry second = run(a.sealedEntry(room, "second"));
  run(a.database->insertEntry(second));
  run(a.engine->push(room.id));
  ASSERT_TRUE(eventually([&] { return log.contains("SyncEngine: Gap detected in " + room.id); }));
  ASSERT_TRUE(eventually([&] { return pulledPages(b).size() > pagesBefore; })) << "the recovery sync pulls";

  // The row notification and the broadcast of one message are one delivery: its entry is
  // announced once as received and once decrypted, and stored once.
  std::this_thread::sleep_for(500ms);
  const auto announced = call([&] {
    const auto received = b.eventsOf(SyncEventType::entryReceived);
    return std::count_if(received.begin(), received.end(), [&](const SyncEvent& e) { return e.subject == second.id; });
  });
  EXPECT_EQ(announced, 2);
  const std::vector<Entry> stored = run(b.entries(room.id));
  EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [&](const Entry& e) { return e.id == second.id; }), 1);
}

}  // namespace
}  // namespace qm
