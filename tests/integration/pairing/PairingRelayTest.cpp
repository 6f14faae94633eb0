/*
 * Exercises pairing against a live relay with EngineFixture devices, each wrapped in a PairingSide
 * that holds its pairing provider, reset and the outcome fields the tests read. The fixture's
 * helpers build the host's room, start hosting to get a join code, hand it to a guest, wait for
 * both short authentication strings and confirm; pair chains them into one full pairing. Side
 * state is read and changed only inside call, and the sides are destroyed there too, while
 * database and engine coroutines go through run or eventuallyAsync. The tests cover a pairing with
 * history restore and chat, wrong and expired codes, a guest's abort, an SAS that runs out, and a
 * kick that re-keys the room.
 */
#include "pairing/PairingProvider.h"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "crypto/RelayCredentials.h"
#include "pairing/JoinCodes.h"
#include "support/EngineFixture.h"
#include "support/PairingSide.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::EngineDevice;
using test::SharedRoom;

// The exact text the guest's provider must report for a code the relay refuses.
constexpr std::string_view kInvalidCodeMessage = "The join code you entered is invalid or has expired.";

using Side = test::PairingSide;

class PairingRelayTest : public test::EngineFixture {
 protected:
  // Runs before the base fixture's teardown, so every Side is gone while the devices it refers to
  // still exist.
  ~PairingRelayTest() override {
    call([this] { sides_.clear(); });
  }

  // Each Side is built inside call on the fixture's executor; the vector holds unique_ptrs, so
  // references handed out stay valid as it grows.
  Side& side(Timings timings = {}) {
    EngineDevice& device = engineDevice(timings);
    return *call([&] {
      sides_.push_back(std::make_unique<Side>(executor(), device, timings));
      return sides_.back().get();
    });
  }

  // A room of the host as creating it leaves it: its own key, published, its channel open, and
  // `history` earlier messages of the host already on the relay.
  SharedRoom hostRoom(Side& host, int history = 0) {
    SharedRoom room = test::makeSharedRoom();
    Room stored = run(host.device->install(room, std::nullopt, "Offline"));
    // History starts an hour back, one millisecond apart per entry, so it sorts before anything
    // sent after pairing.
    const UtcTime start = SystemClock::instance().now() - 1h;
    for (int i = 0; i < history; ++i) {
      Entry entry = run(host.device->sealedEntry(room, "before pairing " + std::to_string(i), start + std::chrono::milliseconds(i)));
      run(host.device->database->insertEntry(entry));
    }
    // Pushes the history to the relay before the channel opens, so a guest can restore it.
    run(host.device->engine->syncRoom(room.id));
    EXPECT_TRUE(run(host.device->connect(room)));
    // startHosting reads host.active, so hostRoom must run before it.
    call([&] { host.active = stored; });
    return room;
  }

  std::string startHosting(Side& host) {
    const std::optional<Room> room = call([&] { return host.active; });
    const std::optional<std::string> code = run(host.pairing->startHosting(*room));
    // On failure the provider's error text appears in the test output and an empty code is
    // returned, which no guest can join with.
    EXPECT_TRUE(code.has_value()) << call([&] { return host.pairing->errorMessage().value_or(""); });
    return code.value_or("");
  }

  void startJoin(Side& guest, std::string code) {
    call([&] { guest.startJoin(std::move(code)); });
  }
  std::optional<bool> joinOutcome(Side& guest, std::chrono::milliseconds limit = 60s) {
    // The bool from eventually is dropped: on timeout joined is still empty and the caller gets
    // nullopt.
    eventually([&] { return guest.joined.has_value(); }, limit);
    return call([&] { return guest.joined; });
  }

  // Both sides show an SAS; returns them as (host, guest).
  std::pair<std::string, std::string> bothSas(Side& host, Side& guest) {
    // The host shows its SAS once the guest's offer has been accepted; both are read in one call.
    EXPECT_TRUE(eventually([&] { return host.pairing->sas() && guest.pairing->offerAccepted(); }, 30s));
    return call([&] { return std::make_pair(host.pairing->sas().value_or(""), guest.pairing->sas().value_or("")); });
  }

  std::optional<Room> stored(Side& side, const std::string& id) { return run(side.device->database->getRoom(id)); }

  // Hosts, joins and confirms; the pairing completes on both sides.
  void pair(Side& host, Side& guest, const SharedRoom& room) {
    // The ASSERTs below end only this helper when they fail, not the calling test.
    startJoin(guest, startHosting(host));
    bothSas(host, guest);
    run(guest.pairing->confirmSas());
    ASSERT_EQ(joinOutcome(guest), true);
    ASSERT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
      const auto hostRecord = co_await host.device->database->getRoom(room.id);
      // The guest may finish before the host has stored the peer, hence the wait.
      co_return hostRecord && hostRecord->peerId.has_value();
    }));
  }

  std::vector<std::unique_ptr<Side>> sides_;
};

TEST_F(PairingRelayTest, HostAndGuestAgreeOnTheSasExchangeKeysChatAndRestoreHistory) {
  Side& host = side();
  Side& guest = side();
  const SharedRoom room = hostRoom(host, 5);

  const std::string code = startHosting(host);
  ASSERT_EQ(code.size(), kJoinCodeLength);
  // A freshly hosted code has more than 100 seconds left.
  EXPECT_GT(call([&] { return host.pairing->codeSecondsLeft(); }), 100);
  // The key pair prepared here must be consumed by the join, as checked below.
  call([&] { guest.pairing->prepareKeyPair(); });
  // Typed the way people type it: lower case, in groups, with spaces around.
  std::string typed = " " + code.substr(0, 4) + "-" + code.substr(4, 4) + " " + code.substr(8) + " ";
  std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return std::tolower(c); });
  startJoin(guest, typed);

  const auto [hostSas, guestSas] = bothSas(host, guest);
  EXPECT_EQ(hostSas.size(), 6u);
  EXPECT_EQ(hostSas, guestSas);
  EXPECT_FALSE(call([&] { return guest.pairing->hasPreparedKeyPair(); }));  // used once
  EXPECT_TRUE(call([&] { return host.pairing->awaitingSasConfirmation(); }));

  run(guest.pairing->confirmSas());
  ASSERT_EQ(joinOutcome(guest), true);
  // The host sees exactly one confirmation.
  ASSERT_TRUE(eventually([&] { return host.confirmations == 1; }, 20s));

  // Each side holds the room with the other's masked id as its peer and the same key.
  const Room hostRecord = *stored(host, room.id);
  const Room guestRecord = *stored(guest, room.id);
  // Each peer id is the other device's id masked with the room's relay secret.
  EXPECT_EQ(hostRecord.peerId, crypto::maskDeviceId(guest.device->deviceId(), room.relaySecret));
  EXPECT_EQ(guestRecord.peerId, crypto::maskDeviceId(host.device->deviceId(), room.relaySecret));
  EXPECT_EQ(guestRecord.roomKeyRef, room.keyRef);
  EXPECT_EQ(guestRecord.relaySecret, room.relaySecret);
  // The guest holds exactly one key, the host's only key.
  EXPECT_EQ(run(guest.device->database->getRoomKeys(room.id)).size(), 1u);
  // The used code is gone on the host, and with it the invite on the relay.
  EXPECT_FALSE(call([&] { return host.pairing->joinCode().has_value(); }));
  EXPECT_TRUE(call([&] { return host.pairing->pairingSucceeded() && guest.pairing->pairingSucceeded(); }));

  for (Side* s : {&host, &guest}) {
    EXPECT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
      const auto record = co_await s->device->database->getRoom(room.id);
      co_return record && record->status == room_status::kSynced;
    })) << "room not Synced on the " << (s == &host ? "host" : "guest");
  }

  // The guest restores what the host wrote before the pairing.
  EXPECT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
    const auto entries = co_await guest.device->entries(room.id);
    co_return entries.size() >= 5;
  }, 30s));

  // Messages both ways, each acknowledged by the other side.
  for (auto [sender, receiver] : {std::pair{&host, &guest}, std::pair{&guest, &host}}) {
    Side* from = sender;
    Side* to = receiver;
    const std::string text = "hello from " + std::string(from == &host ? "host" : "guest");
    Entry entry = run(from->device->sealedEntry(room, text));
    run(from->device->database->insertEntry(entry));
    run(from->device->engine->push(room.id));
    EXPECT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
      const auto received = co_await to->device->entry(room.id, entry.id);
      co_return received && received->decryptedContent == text;
    }));
    EXPECT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
      const auto sent = co_await from->device->entry(room.id, entry.id);
      co_return sent && sent->ackState >= 1;
    })) << "no ack for " << entry.id;
  }
}

TEST_F(PairingRelayTest, AWrongCodeIsRefusedWithTheInvalidCodeFlag) {
  Side& guest = side();
  // A code no host issued.
  EXPECT_EQ(run(guest.pairing->joinWithCode("2345-6789-ABCD")), false);
  call([&] {
    EXPECT_TRUE(guest.pairing->invalidCode());
    EXPECT_FALSE(guest.pairing->roomFull());
    EXPECT_EQ(guest.pairing->errorMessage(), std::string(kInvalidCodeMessage));
    EXPECT_FALSE(guest.active.has_value());
  });
}

TEST_F(PairingRelayTest, AnExpiredCodeIsRevokedAndThenRefused) {
  Timings quick;
  quick.joinCodeLifetime = 2s;
  Side& host = side(quick);
  Side& guest = side();
  hostRoom(host);
  const std::string code = startHosting(host);
  // The host drops the code once its 2 s lifetime is over and stops hosting.
  ASSERT_TRUE(eventually([&] { return !host.pairing->joinCode().has_value(); }, 10s));
  EXPECT_FALSE(call([&] { return host.pairing->isHost(); }));
  // The revocation runs in the background; the relay refuses the code once it has landed.
  bool refused = false;
  // Up to 20 attempts, since the relay only refuses the code after the background revocation
  // lands; a refusal needs both a false result and the invalid-code flag.
  for (int attempt = 0; attempt < 20 && !refused; ++attempt) {
    refused = !run(guest.pairing->joinWithCode(code)) && call([&] { return guest.pairing->invalidCode(); });
  }
  EXPECT_TRUE(refused);
}

TEST_F(PairingRelayTest, TheGuestsNoReachesTheHostFreesTheSlotAndTheHostCanHostAgain) {
  Side& host = side();
  Side& guest = side();
  const SharedRoom room = hostRoom(host);
  startJoin(guest, startHosting(host));
  bothSas(host, guest);

  // The guest says no while both SAS are shown.
  run(guest.pairing->abortPairing());
  EXPECT_EQ(joinOutcome(guest), false);
  // The host hears of it, revokes its code and goes back to idle.
  EXPECT_TRUE(eventually([&] {
    const PairingProvider& p = *host.pairing;
    // The host is back to idle: peer abort seen, no abort pending, no code, no SAS, no pending
    // room.
    return p.peerAborted() && !p.aborting() && !p.joinCode() && !p.sas() && !p.pendingRoom();
  }, 20s));
  call([&] {
    EXPECT_FALSE(guest.pairing->sas().has_value());
    EXPECT_FALSE(guest.active.has_value());
  });
  EXPECT_FALSE(stored(host, room.id)->peerId.has_value());
  // The guest stores nothing before it confirms.
  EXPECT_FALSE(stored(guest, room.id).has_value());  // nothing was stored on the guest

  // The slot is free again: a new attempt pairs.
  pair(host, guest, room);
  EXPECT_EQ(stored(host, room.id)->peerId, crypto::maskDeviceId(guest.device->deviceId(), room.relaySecret));
}

TEST_F(PairingRelayTest, AnUnconfirmedSasRunsOutOnBothSides) {
  Timings quick;
  // The SAS runs out after 2 s, and the guest waits 4 s for a welcome before giving up.
  quick.sasCountdown = 2s;
  quick.guestWelcomeWait = 4s;
  Side& host = side(quick);
  Side& guest = side(quick);
  hostRoom(host);
  startJoin(guest, startHosting(host));
  bothSas(host, guest);
  EXPECT_EQ(joinOutcome(guest, 20s), false);
  EXPECT_TRUE(eventually([&] { return !host.pairing->sas().has_value() && !host.pairing->joinCode().has_value(); }, 20s));
}

TEST_F(PairingRelayTest, AKickReKeysTheHostsRoomDeletesTheGuestsAndANewGuestCanPair) {
  Side& host = side();
  Side& guest = side();
  const SharedRoom room = hostRoom(host);
  pair(host, guest, room);
  const std::string oldGuestMask = crypto::maskDeviceId(guest.device->deviceId(), room.relaySecret);

  const SyncConnectionState state = call([&] { return host.device->transport->sync->state(); });
  // Kicks with the host's current sync connection state and must succeed.
  ASSERT_TRUE(run(host.reset->kickPeer(state, false)));
  // Nothing is left kicking or transitioning once kickPeer has returned.
  EXPECT_TRUE(call([&] { return host.kicking.empty(); }));
  EXPECT_FALSE(call([&] { return host.device->engine->isKicking(room.id) || host.device->engine->isTransitioning(room.id); }));

  // The guest drops the room; the host's room has a new key and waits for a new pair.
  EXPECT_TRUE(eventuallyAsync([&]() -> asio::awaitable<bool> {
    const auto record = co_await guest.device->database->getRoom(room.id);
    co_return !record.has_value();
  }));
  const Room reset = *stored(host, room.id);
  EXPECT_EQ(reset.status, room_status::kWaitingForPair);
  EXPECT_FALSE(reset.peerId.has_value());
  EXPECT_TRUE(reset.lastKickAt.has_value());
  EXPECT_NE(reset.roomKeyRef, room.keyRef);
  EXPECT_NE(reset.relaySecret, room.relaySecret);
  // The old key stays, retired and inactive; the new one is the active key.
  const std::vector<RoomKeyRow> keys = run(host.device->database->getRoomKeys(room.id));
  ASSERT_EQ(keys.size(), 2u);
  for (const RoomKeyRow& key : keys) {
    const bool old = key.keyRef == room.keyRef;
    EXPECT_EQ(key.isActive, old ? 0 : 1) << key.keyRef;
    EXPECT_EQ(key.retiredAt.has_value(), old) << key.keyRef;
  }

  // What the former guest still sends under the old secret never lands in the host's room.
  Entry stale;
  stale.id = newUuidV4();
  stale.roomId = room.id;
  stale.ciphertext = "c3RhbGU=";
  stale.nonce = "AAAAAAAAAAAAAAAA";
  stale.createdAt = stale.updatedAt = SystemClock::instance().now();
  stale.deviceId = guest.device->deviceId();
  SendOptions options;
  // Sent under the old room id and secret, as the former guest still holds them.
  options.room = room.id;
  options.secret = room.relaySecret;
  nlohmann::json replay = {{"type", "push"}, {"event", toRelayForm(stale)}};
  run(guest.device->transport->sync->sendEnvelope(replay, options));
  // Absence cannot be polled for, so a fixed wait gives the envelope time to arrive if it could.
  std::this_thread::sleep_for(2s);  // proving that nothing arrives
  EXPECT_FALSE(run(host.device->entry(room.id, stale.id)).has_value());

  // A new guest pairs into the re-keyed room and receives both keys.
  Side& newcomer = side();
  pair(host, newcomer, room);
  const Room paired = *stored(host, room.id);
  // The new peer id is masked with the reset secret, not the original one.
  EXPECT_EQ(paired.peerId, crypto::maskDeviceId(newcomer.device->deviceId(), *reset.relaySecret));
  EXPECT_NE(paired.peerId, oldGuestMask);
  EXPECT_EQ(stored(newcomer, room.id)->roomKeyRef, reset.roomKeyRef);
  // The newcomer receives both the retired and the new key.
  EXPECT_EQ(run(newcomer.device->database->getRoomKeys(room.id)).size(), 2u);
}

}  // namespace
}  // namespace qm
