// What a peer that holds the room's credentials but does not play by the rules can and cannot
// do to this device's vault. The hostile peer is a bare transport that sends what it likes.
#include "sync/SyncEngine.h"

#include <thread>

#include <gtest/gtest.h>

#include "crypto/EnvelopeSignature.h"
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
using test::RelayDevice;
using test::SharedRoom;

class EngineSafetyRelayTest : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (IsSkipped()) return;
    victim_ = &engineDevice();
    hostile_ = &addDevice({});
    run(hostile_->sync->ensureIdentity());
    hostileMask_ = crypto::maskDeviceId(hostile_->store->values.at("device_id"), room_.relaySecret);
    // The victim's room with the hostile device as its peer, and another room with an entry.
    run(victim_->install(room_, hostileMask_));
    run(victim_->install(other_, "someone"));
    original_ = run(victim_->sealedEntry(other_, "the original text"));
    original_.syncState = 2;
    original_.decryptedContent = "the original text";
    run(victim_->database->insertEntry(original_));
    ASSERT_TRUE(run(victim_->connect(room_)));
    ASSERT_TRUE(run(hostile_->sync->connect(room_.id, hostile_->store->values.at("device_id"), std::nullopt,
                                            room_.relaySecret)));
  }

  bool send(json envelope) { return run(hostile_->sync->sendEnvelope(std::move(envelope))); }
  // Sends the envelope only as a live "direct_msg" naming `roomId`, signed as the peer signs.
  void broadcast(json envelope, const std::string& roomId) {
    envelope["_origin_id"] = "hostile";
    envelope["sig"] = crypto::signEnvelope(envelope, room_.relaySecret);
    run(hostile_->sync->broadcast("direct_msg", json{{"device_id", hostileMask_}, {"room_id", roomId}, {"payload", envelope}}));
  }
  json wireEntry(const std::string& id, const std::string& roomId, const std::string& ciphertext) {
    return json{{"id", id}, {"room_id", roomId}, {"ciphertext", ciphertext}, {"nonce", "bm9uY2Vub25jZQ=="},
                {"created_at", "2026-01-31T09:05:07.004012Z"}, {"device_id", hostileMask_},
                {"sequence_number", 1}, {"room_key_ref", nullptr}};
  }
  // The history messages the victim has sent so far, of one type. Read on the loop.
  std::vector<json> sentByVictim(const std::string& type) const {
    std::vector<json> found;
    for (const json& item : hostile_->incoming) {
      if (item.value("type", "") == "history_signal" && item.contains("signal") && item["signal"].value("type", "") == type) {
        found.push_back(item["signal"]);
      }
    }
    return found;
  }
  json historySignal(json signal) {
    signal["room_id"] = room_.id;
    signal["sender_id"] = hostileMask_;
    return json{{"type", "history_signal"}, {"signal", std::move(signal)}};
  }

  SharedRoom room_ = test::makeSharedRoom();
  SharedRoom other_ = test::makeSharedRoom();
  EngineDevice* victim_ = nullptr;
  RelayDevice* hostile_ = nullptr;
  std::string hostileMask_;
  Entry original_;
};

TEST_F(EngineSafetyRelayTest, APeerCannotPlantTextsOrStatesNorReachAnotherRoomLive) {
  // Local-only columns in a pushed event are not taken.
  json planted = wireEntry(newUuidV4(), room_.id, "bm90IHJlYWxseSBzZWFsZWQ=");
  planted["decrypted_content"] = "a text nobody sealed";
  planted["ack_state"] = 1;
  planted["receipt_sent"] = 1;
  planted["is_deleted"] = 0;
  planted["server_seq"] = 999999;
  ASSERT_TRUE(send(json{{"type", "push"}, {"event", planted}}));
  ASSERT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
    co_return (co_await victim_->entry(room_.id, planted["id"])).has_value();
  }));
  const Entry stored = *run(victim_->entry(room_.id, planted["id"]));
  EXPECT_FALSE(stored.decryptedContent) << "the text cannot be opened, and none is planted";
  EXPECT_EQ(stored.ackState, 0);
  EXPECT_FALSE(stored.receiptSent);
  EXPECT_NE(stored.serverSeq, 999999);

  // An "ack" from the network does not mark an entry the relay never took delivered. The entry is
  // one whose send was refused: an unsent one could be pushed by the victim's own engine (after
  // connecting, periodically) and reach the relay for real while the forgery is checked.
  Entry pending = run(victim_->sealedEntry(room_, "refused by the relay"));
  pending.syncState = sync_state::kFailed;
  run(victim_->database->insertEntry(pending));
  Entry read = run(victim_->sealedEntry(room_, "read by the peer"));
  read.syncState = sync_state::kOnRelay;
  run(victim_->database->insertEntry(read));
  ASSERT_TRUE(send(json{{"type", "ack"}, {"id", pending.id}, {"server_seq", 5}, {"relay_row", true}}));
  // A receipt sent after it takes the same lane: once it has marked its entry, the ack has been
  // handled too.
  ASSERT_TRUE(send(json{{"type", "receipt"}, {"entry_ids", json::array({read.id})}}));
  ASSERT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
    co_return (co_await victim_->entry(room_.id, read.id))->ackState == 1;
  }));

  // Envelopes that name the other room, on this room's channel, reach nothing there.
  LogCapture log;
  broadcast(json{{"type", "event"}, {"id", newUuidV4()}, {"event", wireEntry(newUuidV4(), other_.id, "eA==")}}, other_.id);
  broadcast(json{{"type", "kick"}, {"id", newUuidV4()}, {"target_id", "broadcast"}}, other_.id);
  ASSERT_TRUE(eventually([&] { return log.count("on the channel of another room") == 2; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(run(victim_->database->getRoom(other_.id)));
  EXPECT_EQ(run(victim_->entries(other_.id)).size(), 1u);
  // Winding down writes every delivery state the engine has learnt.
  run(victim_->engine->dispose());
  const Entry refused = *run(victim_->entry(room_.id, pending.id));
  EXPECT_EQ(refused.syncState, sync_state::kFailed);
  EXPECT_NE(refused.serverSeq, 5);
}

TEST_F(EngineSafetyRelayTest, AHistoryChunkStaysInItsTransfersRoomAndMayNotBeOversized) {
  call([&] { victim_->engine->triggerHistorySync(room_.id, true); });
  // The explicit request (the one of the invited side; connecting may have sent another).
  const auto explicitRequest = [&] {
    for (const json& request : sentByVictim("history_request")) {
      if (request.value("is_invitee", false)) return request;
    }
    return json();
  };
  ASSERT_TRUE(eventually([&] { return !explicitRequest().is_null(); }));
  const std::string transfer = call([&] { return explicitRequest()["transfer_id"].get<std::string>(); });
  ASSERT_TRUE(send(historySignal(json{{"type", "history_offer"}, {"transfer_id", transfer}, {"max_seq", 2}})));
  ASSERT_TRUE(eventually([&] { return !sentByVictim("history_accept").empty(); }));

  // One entry names the other room, one takes the id of the other room's entry.
  const std::string fresh = newUuidV4();
  json chunk = {{"type", "history_chunk"},
                {"transfer_id", transfer},
                {"messages", json::array({wireEntry(fresh, other_.id, "eA=="), wireEntry(original_.id, other_.id, "eQ==")})},
                {"last_message_id", original_.id}};
  ASSERT_TRUE(send(historySignal(chunk)));
  ASSERT_TRUE(eventually([&] { return !sentByVictim("history_ack").empty(); }));
  EXPECT_TRUE(run(victim_->entry(room_.id, fresh))) << "stored in the transfer's room";
  EXPECT_FALSE(run(victim_->entry(other_.id, fresh)));
  const std::vector<Entry> untouched = run(victim_->entries(other_.id));
  ASSERT_EQ(untouched.size(), 1u);
  EXPECT_EQ(untouched[0].ciphertext, original_.ciphertext);
  EXPECT_EQ(untouched[0].decryptedContent, "the original text");
  EXPECT_FALSE(run(victim_->entry(room_.id, original_.id)));

  // More entries than a chunk may hold: refused whole, and the transfer ends.
  LogCapture log;
  json oversized = {{"type", "history_chunk"}, {"transfer_id", transfer}, {"messages", json::array()}, {"last_message_id", "x"}};
  std::vector<std::string> tooMany;
  for (int i = 0; i <= HistorySyncManager::kBatchSize; ++i) {
    tooMany.push_back(newUuidV4());
    oversized["messages"].push_back(wireEntry(tooMany.back(), room_.id, "eg=="));
  }
  ASSERT_TRUE(send(historySignal(oversized)));
  ASSERT_TRUE(eventually([&] { return log.contains("HistorySyncManager: Refusing history_chunk with 201 messages"); }));
  EXPECT_FALSE(run(victim_->entry(room_.id, tooMany.front())));
  EXPECT_EQ(call([&] { return victim_->engine->history().state(); }), HistorySyncState::idle);
}

}  // namespace
}  // namespace qm
