/*
 * Checks how the sync engine handles a room the relay refuses. A push for a room the relay does
 * not know resets it to a local room. A room the relay knows under other credentials only stops
 * syncing and stays unchanged. A room still waiting for its keys is neither published nor pulled.
 * Each case makes its own engine device and room through EngineFixture, then checks the device's
 * database, the captured log and the relay's own table.
 */
#include "sync/SyncEngine.h"

#include <thread>

#include <gtest/gtest.h>

#include "support/EngineFixture.h"
#include "util/Log.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
using namespace std::chrono_literals;
using test::EngineDevice;
using test::SharedRoom;

class EngineAccessRelayTest : public test::EngineFixture {
 protected:
  // Reads the room back from the device's database; empty once the room is gone.
  std::optional<Room> roomOf(EngineDevice& device, const SharedRoom& room) { return run(device.database->getRoom(room.id)); }
};

TEST_F(EngineAccessRelayTest, ARoomTheRelayRevokedBecomesLocalAndOneWithoutAccessStopsSyncing) {
  const struct {
    const char* what;
    bool published;    // the vault believes the relay knows the room
    bool relayKnows;   // another device created it on the relay under other credentials
    bool revoked;
  } cases[] = {
      // A send for a room the relay does not know: revoked. Never published: a detached room.
      {"never published, revoked", false, false, true},
      {"published once, revoked", true, false, true},
      // The relay knows the room under other credentials: access is lost, not revoked.
      {"wrong credentials", true, true, false},
  };
  // Each case uses a new device and room, so no case sees another's state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineDevice& device = engineDevice();
    const SharedRoom room = test::makeSharedRoom();
    Room installed = run(device.install(room, "a-peer"));
    // Overrides what the vault believes about publication before anything is sent.
    installed.isPublished = c.published;
    run(device.database->saveRoom(installed));
    // A second device creates the same room id on the relay with a different secret, so this
    // device's credentials no longer match.
    if (c.relayKnows) {
      EngineDevice& owner = engineDevice();
      run(owner.transport->sync->publishRoom(room.id, std::string("another-secret")));
    }
    // Capture starts before the push, so the engine's verdict line is caught.
    LogCapture log;
    const Entry entry = run(device.sealedEntry(room, "refused"));
    run(device.database->insertEntry(entry));
    run(device.engine->push(room.id));

    const std::string expected = c.revoked ? "SyncEngine: Room " + room.id + " is REVOKED. Resetting room."
                                           : "SyncEngine: Unauthorized error for " + room.id +
                                                 ". Stopping sync (Manual Click Required).";
    // Only the outcome expected for this case is accepted; the other message would leave this wait
    // to time out.
    ASSERT_TRUE(eventually([&] { return log.contains(expected); }));
    // Gives the writes that follow the log line time to land before the room is read.
    std::this_thread::sleep_for(200ms);
    const Room after = *roomOf(device, room);
    // The refused entry ends at syncState 3 in every case.
    EXPECT_EQ(run(device.entry(room.id, entry.id))->syncState, 3);
    if (c.revoked) {
      EXPECT_EQ(after.status, "FullyOffline");
      EXPECT_FALSE(after.peerId);
      EXPECT_FALSE(after.isPublished);
      // Only the never-published room comes back as a demo room; the once-published one does not.
      EXPECT_EQ(after.isDemo, !c.published);
    } else {
      // Nothing changes without a revocation.
      EXPECT_EQ(after.status, installed.status);
      EXPECT_EQ(after.peerId, installed.peerId);
      EXPECT_TRUE(after.isPublished);
      EXPECT_FALSE(after.isDemo);
    }
  }
}

TEST_F(EngineAccessRelayTest, ARoomWaitingForItsKeysIsNeitherPublishedNorPulled) {
  EngineDevice& guest = engineDevice();
  const SharedRoom room = test::makeSharedRoom();
  Room placeholder;
  placeholder.id = room.id;
  placeholder.name = "Joining";
  placeholder.createdAt = SystemClock::instance().now();
  // The "pending_" key reference has no stored key behind it, and the room holds only the relay
  // secret.
  placeholder.roomKeyRef = "pending_" + room.id;
  placeholder.relaySecret = room.relaySecret;
  run(guest.database->saveRoom(placeholder));
  run(guest.engine->syncRoom(room.id));
  EXPECT_FALSE(roomOf(guest, room)->isPublished);
  // "0" rows: the relay never created the room.
  EXPECT_EQ(test::relayQuery("select count(*) from qm_private.rooms where room_id = '" + room.id + "'"), "0");
  // Read on the loop. Nothing was delivered, so no pull reached this device.
  EXPECT_TRUE(call([&] { return guest.transport->incoming.empty(); })) << "no pull was made";
}

}  // namespace
}  // namespace qm
