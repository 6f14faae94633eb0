/*
 * Drives RoomKeyring over a real vault and secure store. Room keys are created and rotated the way
 * room creation and a reset do, entries are sealed under the room's current key, and the keyring
 * must decrypt them, list the relay secrets it accepts, and build bundles that another
 * installation can import. The fixture owns a two-worker pool, a CryptoService over the vault's
 * store and a keyring over both. A second installation is assembled inside the test that needs
 * one.
 */
#include "crypto/RoomKeyring.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "VaultTestSupport.h"
#include "crypto/EnvelopeSignature.h"
#include "crypto/KeyBundle.h"
#include "crypto/TextSeal.h"
#include "util/Base64.h"
#include "util/Log.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A vault, a secure store and the services over them: one installation.
class RoomKeyringTest : public test::VaultTest {
 protected:
  // Members initialise in declaration order, so workers_ exists before crypto_, and crypto_ before
  // keyring_, which is built from it.
  RoomKeyringTest() : crypto_(workers_, SettingsStore(store_, timings_)), keyring_(db(), crypto_) {}

  // A relay room as room creation makes it: one fresh, active key and its relay secret.
  Room createRoom() {
    return run([this]() -> asio::awaitable<Room> {
      Room room = test::makeRoom(newUuidV4());
      // The new key supplies roomKeyRef and relaySecret; the room is saved, then its room_keys row
      // is added.
      const NewRoomKey key = co_await keyring_.createRoomKey(room.id);
      room.roomKeyRef = key.keyRef;
      room.relaySecret = key.relaySecret;
      co_await db().saveRoom(room);
      co_await db().addRoomKey(room.id, key.keyRef);
      co_return room;
    }());
  }

  // The key steps of a strong reset: a new key, the old one retired, the room re-pointed.
  Room rotate(Room room) {
    clock_.advance(1min);
    return run([this](Room r) -> asio::awaitable<Room> {
      const NewRoomKey key = co_await keyring_.createRoomKey(r.id);
      // The old key is retired while r still names it; only then is r re-pointed to the new key
      // and its relay secret.
      co_await db().retireRoomKey(r.id, r.roomKeyRef);
      r.roomKeyRef = key.keyRef;
      r.relaySecret = key.relaySecret;
      co_await db().saveRoom(r);
      co_await db().addRoomKey(r.id, key.keyRef);
      co_return r;
    }(std::move(room)));
  }

  Entry sealedEntry(const Room& room, const std::string& text) {
    Entry entry = test::makeEntry(newUuidV4(), room.id, "2026-01-31T09:00:00.000000Z");
    // The entry records the key that sealed it; some tests clear or change this field to force the
    // other lookup paths.
    const SealedText sealed = run(crypto_.encryptMessage(text, room.roomKeyRef));
    entry.ciphertext = sealed.ciphertext;
    entry.nonce = sealed.nonce;
    entry.roomKeyRef = room.roomKeyRef;
    return entry;
  }

  WorkerPool workers_{2};
  CryptoService crypto_;
  RoomKeyring keyring_;
};

TEST_F(RoomKeyringTest, ARoomWithOneKey) {
  const Room room = createRoom();
  EXPECT_EQ(run(keyring_.acceptedRelaySecrets(room)), std::vector<std::string>{*room.relaySecret});

  const auto host = crypto_.generateKeyPair();
  const auto guest = crypto_.generateKeyPair();
  // Each side calls computeSharedSecret with the other side's public key and gets the same secret,
  // so the host seals and the guest opens.
  const SealedText bundle = run(keyring_.buildKeyBundle(room, crypto_.computeSharedSecret(host, guest.publicKey)));
  const auto keys = crypto::parseKeyBundle(crypto::openText(bundle, crypto_.computeSharedSecret(guest, host.publicKey)));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ref, room.roomKeyRef);
  EXPECT_EQ(keys[0].active, 1);
  EXPECT_FALSE(keys[0].retired);

  const Entry entry = sealedEntry(room, "hello");
  EXPECT_EQ(run(keyring_.decryptEntry(entry)).decryptedContent, "hello");
}

TEST_F(RoomKeyringTest, AfterTwoRotationsOldEntriesStillDecryptAndRecordTheirKey) {
  Room room = createRoom();
  const std::string firstRef = room.roomKeyRef;
  const std::string firstSecret = *room.relaySecret;
  Entry old = sealedEntry(room, "from the first key");
  nlohmann::json envelope = {{"type", "event"}, {"n", 1}};
  envelope["sig"] = crypto::signEnvelope(envelope, firstSecret);

  room = rotate(room);
  const std::string secondSecret = *room.relaySecret;
  room = rotate(room);

  const auto rows = run(db().getRoomKeys(room.id));
  // Rows come back oldest first: two retired keys, then the current one.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].isActive, 0);
  EXPECT_TRUE(rows[0].retiredAt);
  EXPECT_EQ(rows[1].isActive, 0);
  EXPECT_EQ(rows[2].keyRef, room.roomKeyRef);

  // The entry names no key (as one stored before keys were recorded per entry): steps 3 and 4
  // fail and the walk over room_keys finds the first key.
  old.roomKeyRef.reset();
  const Entry opened = run(keyring_.decryptEntry(old));
  EXPECT_EQ(opened.decryptedContent, "from the first key");
  // Decryption fills in the key it found, so the entry now records the first key.
  EXPECT_EQ(opened.roomKeyRef, firstRef);

  const auto accepted = run(keyring_.acceptedRelaySecrets(room));
  // The current secret comes first, then the retired secrets from oldest to newest. The envelope
  // signed with the first, retired secret still verifies against this list.
  EXPECT_EQ(accepted, (std::vector<std::string>{*room.relaySecret, firstSecret, secondSecret}));
  EXPECT_TRUE(crypto::verifyEnvelope(envelope, accepted));
}

TEST_F(RoomKeyringTest, EntriesThatCannotOrNeedNotBeDecryptedStayUnchanged) {
  Room room = createRoom();
  const Entry sealed = sealedEntry(room, "secret words");

  Entry alreadyOpen = sealed;
  alreadyOpen.decryptedContent = "kept";
  // An entry that already has content comes back unchanged.
  EXPECT_EQ(run(keyring_.decryptEntry(alreadyOpen)), alreadyOpen);

  Entry elsewhere = sealed;
  elsewhere.roomId = newUuidV4();  // no such room
  EXPECT_EQ(run(keyring_.decryptEntry(elsewhere)), elsewhere);

  Room pending = test::makeRoom(newUuidV4());
  // A room whose key reference starts with pending_ has no key yet, so its entries come back
  // untouched.
  pending.roomKeyRef = "pending_" + pending.id;
  run(db().saveRoom(pending));
  Entry waiting = sealed;
  waiting.roomId = pending.id;
  EXPECT_EQ(run(keyring_.decryptEntry(waiting)), waiting);

  // The recorded key was purged and the room's keys are all different: no content.
  Entry purged = sealed;
  // The recorded reference names a key that never existed, the sealing key is deleted, and
  // rotation gives the room a key that cannot open the entry, so every lookup fails and the entry
  // is returned as it came.
  purged.roomKeyRef = "master_secret_" + newUuidV4();
  run(crypto_.deleteMasterSecret(room.roomKeyRef));
  room = rotate(room);
  EXPECT_EQ(run(keyring_.decryptEntry(purged)), purged);
}

TEST_F(RoomKeyringTest, DecryptingManyAtOnceGivesWhatDecryptingEachGives) {
  // Entries under the current key, under a retired key (named and not), under a purged key, of
  // another room, of a room waiting for its keys, and one already open, mixed in one batch.
  Room room = createRoom();
  const Entry underFirst = sealedEntry(room, "first key");
  Entry unnamedFirst = sealedEntry(room, "first key, not named");
  unnamedFirst.roomKeyRef.reset();
  room = rotate(room);
  const Entry underCurrent = sealedEntry(room, "current key");
  Entry wrongName = sealedEntry(room, "named wrongly");
  wrongName.roomKeyRef = "master_secret_" + newUuidV4();
  Entry open = underCurrent;
  open.id = newUuidV4();
  open.decryptedContent = "already open";
  Entry elsewhere = underCurrent;
  elsewhere.roomId = newUuidV4();
  Room pending = test::makeRoom(newUuidV4());
  pending.roomKeyRef = "pending_" + pending.id;
  run(db().saveRoom(pending));
  Entry waiting = underCurrent;
  waiting.roomId = pending.id;
  Entry garbage = underCurrent;
  // Valid Base64 that is not a sealed message: this entry must end without content and must not
  // fail the batch.
  garbage.ciphertext = "bm90IGEgY2lwaGVydGV4dA==";

  const std::vector<Entry> batch = {underFirst, unnamedFirst, underCurrent, wrongName, open, elsewhere, waiting, garbage};
  std::vector<Entry> oneByOne;
  for (const Entry& entry : batch) oneByOne.push_back(run(keyring_.decryptEntry(entry)));
  const std::vector<Entry> together = run(keyring_.decryptEntries(batch));
  // Batch results must match the one-by-one results position for position, including which entries
  // stay closed.
  EXPECT_EQ(together, oneByOne);
  EXPECT_EQ(together[1].decryptedContent, "first key, not named");
  EXPECT_EQ(together[1].roomKeyRef, underFirst.roomKeyRef) << "found in the walk: the key is recorded";
  // A wrong recorded reference does not stop decryption; the lookup through the room's keys still
  // opens the entry.
  EXPECT_EQ(together[3].decryptedContent, "named wrongly");
  EXPECT_FALSE(together[7].decryptedContent);
}

TEST_F(RoomKeyringTest, AnUnexpectedFailureLeavesTheEntryAndIsLoggedWhenAsked) {
  const Room room = createRoom();
  const Entry entry = sealedEntry(room, "text");
  db().setPurgeInProgress(true);  // every vault call now fails
  LogCapture capture;
  // With a log prefix, the failure is logged as the prefix followed by the entry id; with or
  // without a prefix, the entry comes back unchanged.
  EXPECT_EQ(run(keyring_.decryptEntry(entry, "HistorySyncManager: Failed to decrypt history entry ")), entry);
  EXPECT_TRUE(capture.contains("HistorySyncManager: Failed to decrypt history entry " + entry.id));
  EXPECT_EQ(run(keyring_.decryptEntry(entry)), entry);
  capture.clear();
  EXPECT_EQ(run(keyring_.decryptEntries({entry}, "HistorySyncManager: Failed to decrypt history entry ")),
            std::vector<Entry>{entry});
  EXPECT_TRUE(capture.contains("HistorySyncManager: Failed to decrypt history entry " + entry.id));
  // Even while every vault call fails, the room's own current secret is still returned.
  EXPECT_EQ(run(keyring_.acceptedRelaySecrets(room)), std::vector<std::string>{*room.relaySecret});
  db().setPurgeInProgress(false);
}

TEST_F(RoomKeyringTest, AMissingKeyEndsTheAcceptedSecrets) {
  Room room = createRoom();
  const std::string firstRef = room.roomKeyRef;
  room = rotate(room);
  room = rotate(room);
  run(crypto_.deleteMasterSecret(firstRef));
  // The first retired key is missing: the walk ends before the second one.
  EXPECT_EQ(run(keyring_.acceptedRelaySecrets(room)), std::vector<std::string>{*room.relaySecret});
  room.relaySecret.reset();
  // The current secret is taken from the room value, so without it the list is empty: the walk
  // still stops at the missing first key and never reaches the second.
  EXPECT_TRUE(run(keyring_.acceptedRelaySecrets(room)).empty());
}

TEST_F(RoomKeyringTest, ABundleCarriesTheRoomToASecondInstallation) {
  Room room = createRoom();
  const Entry first = sealedEntry(room, "before the reset");
  room = rotate(room);
  const Entry second = sealedEntry(room, "after the reset");

  const auto host = crypto_.generateKeyPair();
  const auto guest = crypto_.generateKeyPair();
  const SealedText bundle = run(keyring_.buildKeyBundle(room, crypto_.computeSharedSecret(host, guest.publicKey)));

  // The guest: its own secure store and vault.
  test::TempDir guestDir;
  auto guestStore = std::make_shared<test::FakeSecureStore>();
  // The guest has its own store and vault file and is built and destroyed through call; the worker
  // pool, timings and clock are shared with the host.
  auto guestDb = call([&] { return std::make_unique<DatabaseService>(guestDir / "vault.db", guestStore, timings_, clock_); });
  CryptoService guestCrypto(workers_, SettingsStore(guestStore, timings_));
  RoomKeyring guestKeyring(*guestDb, guestCrypto);

  const ImportedKeyBundle imported =
      run(guestCrypto.importKeyBundle(bundle, guestCrypto.computeSharedSecret(guest, host.publicKey), room.id));
  EXPECT_EQ(imported.activeKeyRef, room.roomKeyRef);
  EXPECT_EQ(imported.relaySecret, room.relaySecret);
  std::vector<RoomKeyRow> hostRows = run(db().getRoomKeys(room.id));
  // Row ids belong to each vault, so the host's ids are cleared before comparing with the imported
  // rows, which carry none.
  for (auto& row : hostRows) row.id.reset();
  EXPECT_EQ(imported.rows, hostRows);

  // Stored as pairing stores it, the guest reads what was written before and after the reset.
  Room guestRoom = room;
  guestRoom.roomKeyRef = imported.activeKeyRef;
  guestRoom.relaySecret = imported.relaySecret;
  run([&]() -> asio::awaitable<void> {
    co_await guestDb->saveRoom(guestRoom);
    for (const auto& row : imported.rows) co_await guestDb->saveRoomKeyRow(row);
  }());
  EXPECT_EQ(run(guestKeyring.decryptEntry(first)).decryptedContent, "before the reset");
  EXPECT_EQ(run(guestKeyring.decryptEntry(second)).decryptedContent, "after the reset");
  // Both installations must accept the same relay secrets in the same order.
  EXPECT_EQ(run(guestKeyring.acceptedRelaySecrets(guestRoom)), run(keyring_.acceptedRelaySecrets(room)));
  call([&] { guestDb.reset(); });
}

TEST_F(RoomKeyringTest, BundlesLeaveOutUnreadableKeysAndAddTheCurrentOne) {
  Room room = createRoom();
  const std::string firstRef = room.roomKeyRef;
  room = rotate(room);
  run(crypto_.deleteMasterSecret(firstRef));
  // A current key without a room_keys row (as in rooms made before keys had rows).
  const NewRoomKey extra = run(keyring_.createRoomKey(room.id));
  room.roomKeyRef = extra.keyRef;

  // Any fixed 32-byte value serves as the shared secret, because the same value seals and opens
  // the bundle.
  const SecretBytes shared(Bytes(32, 3));
  LogCapture capture;
  const SealedText bundle = run(keyring_.buildKeyBundle(room, shared));
  EXPECT_TRUE(capture.contains("Failed to fetch secret for bundle: " + firstRef));
  const auto keys = crypto::parseKeyBundle(crypto::openText(bundle, shared));
  // The first key's secret is gone, so that key is left out and a line is logged. The rotated key
  // stays, and the row-less current key is appended last, where the later-wins rule makes it the
  // active one.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].ref, extra.keyRef);
  EXPECT_EQ(keys[1].active, 1);
  // A key without a row takes the room's creation time as its created field.
  EXPECT_EQ(keys[1].created, formatRoomTime(room.createdAt));
  EXPECT_FALSE(keys[1].retired);

  run(crypto_.deleteMasterSecret(extra.keyRef));
  (void)run(keyring_.buildKeyBundle(room, shared));
  // Losing the current key's secret is logged under its own message, with its reference.
  EXPECT_TRUE(capture.contains("Failed to fetch primary room secret for bundle: " + extra.keyRef));
  // References are not secrets, but nothing else about the keys reaches the log.
  for (const auto& line : capture.lines()) {
    // The Base64 form of each bundled secret must be absent from every captured line.
    for (const auto& key : keys) EXPECT_EQ(line.find(base64Encode(key.secret.view())), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace qm
