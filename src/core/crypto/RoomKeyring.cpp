/*
 * Decrypts vault entries by trying a room's master-secret keys in a fixed order. It reads the room
 * and its room_keys rows from DatabaseService and leaves secret reads and ciphers to
 * CryptoService. decryptEntry awaits one decryptMessage per key. decryptEntries groups entries by
 * room and keeps the derived keys of one room in a MessageKeyTable, so each secret is read once.
 * It then opens the entries with two openFirstMatching passes. The same key rows also feed the
 * accepted relay secrets and the key bundle for a new guest, and createRoomKey makes the key for a
 * new room.
 */
#include "crypto/RoomKeyring.h"

#include <algorithm>
#include <map>

#include "crypto/TextSeal.h"
#include "util/Log.h"
#include "util/UtcTime.h"

namespace qm {

RoomKeyring::RoomKeyring(DatabaseService& database, CryptoService& crypto) : database_(database), crypto_(crypto) {}

// decryptMessage signals a key that does not open the entry with the kDecryptionFailed text
// instead of throwing.
RoomKeyring::Async<std::optional<std::string>> RoomKeyring::tryKey(const Entry& entry, std::string keyRef) {
  std::string text = co_await crypto_.decryptMessage(entry.ciphertext, entry.nonce, std::move(keyRef));
  if (text == crypto::kDecryptionFailed) co_return std::nullopt;
  co_return text;
}

RoomKeyring::Async<Entry> RoomKeyring::decryptEntry(Entry entry, std::optional<std::string> failureLog) {
  if (entry.decryptedContent) co_return entry;
  try {
    const std::optional<Room> room = co_await database_.getRoom(entry.roomId);
    // A room whose current reference has the pending prefix has no usable keys yet, so nothing is
    // tried.
    if (!room || room->roomKeyRef.starts_with(kPendingKeyRefPrefix)) co_return entry;

    // References already tried, so a key is never tried twice, for example when the entry's own
    // key is also the room's current one.
    std::vector<std::string> tried;
    if (entry.roomKeyRef && !entry.roomKeyRef->empty()) {
      tried.push_back(*entry.roomKeyRef);
      auto text = co_await tryKey(entry, *entry.roomKeyRef);
      if (text) {
        entry.decryptedContent = std::move(text);
        co_return entry;
      }
    }
    if (std::find(tried.begin(), tried.end(), room->roomKeyRef) == tried.end()) {
      tried.push_back(room->roomKeyRef);
      auto text = co_await tryKey(entry, room->roomKeyRef);
      if (text) {
        entry.decryptedContent = std::move(text);
        co_return entry;
      }
    }
    const std::vector<RoomKeyRow> rows = co_await database_.getRoomKeys(room->id);
    for (const auto& row : rows) {
      if (std::find(tried.begin(), tried.end(), row.keyRef) != tried.end()) continue;
      tried.push_back(row.keyRef);
      auto text = co_await tryKey(entry, row.keyRef);
      if (text) {
        entry.decryptedContent = std::move(text);
        // Only a key found in this walk rewrites roomKeyRef; a hit with the entry's own key or the
        // room's current key leaves it as it was.
        entry.roomKeyRef = row.keyRef;
        co_return entry;
      }
    }
  } catch (const std::exception&) {
    // Any failure from the database or the crypto service leaves the entry unchanged; the log line
    // is written only when failureLog is given.
    if (failureLog) log::debug(*failureLog + entry.id);
  }
  co_return entry;
}

namespace {

// The message keys of one decryptEntries call: each master secret is read once; a reference
// whose secret cannot be read is remembered as such and never asked for again.
class MessageKeyTable {
 public:
  explicit MessageKeyTable(CryptoService& crypto) : crypto_(crypto) {}

  // Returns the position of the derived key in keys_, the same position as its reference in refs_.
  // The answer for each reference is cached after the first call, so the master secret is read
  // once.
  boost::asio::awaitable<std::optional<std::size_t>> indexOf(std::string keyRef) {
    auto known = indices_.find(keyRef);
    if (known != indices_.end()) co_return known->second;
    std::optional<std::size_t> index;
    try {
      const SecretBytes master = co_await crypto_.readMasterSecret(keyRef);
      index = keys_.size();
      keys_.push_back(crypto_.deriveMessageKey(master));
      refs_.push_back(keyRef);
    } catch (const std::exception&) {
      // A missing secret is a key that opens nothing.
    }
    // When the secret read throws, index stays nullopt and that is cached, so the reference is
    // never read again.
    indices_.emplace(std::move(keyRef), index);
    co_return index;
  }
  const std::vector<SecretBytes>& keys() const { return keys_; }
  // index must come from indexOf, whose positions stay valid because keys_ and refs_ are only
  // appended to.
  const std::string& refOf(std::size_t index) const { return refs_[index]; }

 private:
  CryptoService& crypto_;
  std::map<std::string, std::optional<std::size_t>> indices_;
  std::vector<SecretBytes> keys_;
  std::vector<std::string> refs_;
};

}  // namespace

RoomKeyring::Async<std::vector<Entry>> RoomKeyring::decryptEntries(std::vector<Entry> entries,
                                                                   std::optional<std::string> failureLog) {
  // Entries without a text, grouped by room (in order of first appearance).
  std::vector<std::pair<std::string, std::vector<std::size_t>>> rooms;
  // For entries in rooms A, B, A the groups become A:[0,2] and B:[1]; entries that already have
  // text are left out.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].decryptedContent) continue;
    auto group = std::find_if(rooms.begin(), rooms.end(), [&](const auto& g) { return g.first == entries[i].roomId; });
    if (group == rooms.end()) group = rooms.insert(rooms.end(), {entries[i].roomId, {}});
    group->second.push_back(i);
  }
  for (const auto& [roomId, which] : rooms) {
    try {
      // Each room is awaited in turn, and a throw affects only that room's entries.
      co_await decryptRoomEntries(entries, which, roomId);
    } catch (const std::exception&) {
      // The entries keep what they had; as with decryptEntry, the failure is only logged.
      if (failureLog) {
        for (const std::size_t i : which) {
          // Entries that a first pass already opened before the throw keep their text and are not
          // logged.
          if (!entries[i].decryptedContent) log::debug(*failureLog + entries[i].id);
        }
      }
    }
  }
  co_return entries;
}

RoomKeyring::Async<void> RoomKeyring::decryptRoomEntries(std::vector<Entry>& entries,
                                                        const std::vector<std::size_t>& which,
                                                        const std::string& roomId) {
  const std::optional<Room> room = co_await database_.getRoom(roomId);
  if (!room || room->roomKeyRef.starts_with(kPendingKeyRefPrefix)) co_return;
  // One table per room, so key indices in both passes refer to this room's keys only.
  MessageKeyTable table(crypto_);

  // First pass: the entry's own key, then the room's current one.
  std::vector<crypto::OpenAttempt> attempts;
  for (const std::size_t i : which) {
    crypto::OpenAttempt attempt{entries[i].ciphertext, entries[i].nonce, {}};
    const bool namesKey = entries[i].roomKeyRef && !entries[i].roomKeyRef->empty();
    if (namesKey) {
      const std::optional<std::size_t> own = co_await table.indexOf(*entries[i].roomKeyRef);
      if (own) attempt.keys.push_back(*own);
    }
    // The current key is added only when it differs from the entry's own, so no attempt lists it
    // twice.
    if (!namesKey || *entries[i].roomKeyRef != room->roomKeyRef) {
      const std::optional<std::size_t> current = co_await table.indexOf(room->roomKeyRef);
      if (current) attempt.keys.push_back(*current);
    }
    attempts.push_back(std::move(attempt));
  }
  // opened[n] answers attempts[n], so it belongs to entries[which[n]]; key is set only when one of
  // the listed keys opened it.
  std::vector<crypto::OpenOutcome> opened = co_await crypto_.openFirstMatching(std::move(attempts), table.keys());
  std::vector<std::size_t> left;
  for (std::size_t n = 0; n < which.size(); ++n) {
    if (opened[n].key) {
      entries[which[n]].decryptedContent = std::move(opened[n].text);
    } else {
      left.push_back(which[n]);
    }
  }
  if (left.empty()) co_return;

  // Second pass: every other key of the room, in room_keys order; the one that opens an entry
  // becomes its key reference.
  const std::vector<RoomKeyRow> rows = co_await database_.getRoomKeys(room->id);
  std::vector<crypto::OpenAttempt> rest;
  for (const std::size_t i : left) {
    crypto::OpenAttempt attempt{entries[i].ciphertext, entries[i].nonce, {}};
    for (const auto& row : rows) {
      // Skips the two references the first pass already tried; an entry without a reference
      // compares against the empty text.
      if (row.keyRef == room->roomKeyRef || row.keyRef == entries[i].roomKeyRef.value_or("")) continue;
      const std::optional<std::size_t> index = co_await table.indexOf(row.keyRef);
      // Indices are deduplicated in case two rows name the same reference.
      if (index && std::find(attempt.keys.begin(), attempt.keys.end(), *index) == attempt.keys.end()) {
        attempt.keys.push_back(*index);
      }
    }
    rest.push_back(std::move(attempt));
  }
  opened = co_await crypto_.openFirstMatching(std::move(rest), table.keys());
  for (std::size_t n = 0; n < left.size(); ++n) {
    if (!opened[n].key) continue;
    entries[left[n]].decryptedContent = std::move(opened[n].text);
    // The index of the opening key is mapped back to its reference through the table.
    entries[left[n]].roomKeyRef = table.refOf(*opened[n].key);
  }
}

RoomKeyring::Async<std::vector<std::string>> RoomKeyring::acceptedRelaySecrets(Room room) {
  std::vector<std::string> secrets;
  // The room's stored relay secret comes first; below, the row of the current key is skipped,
  // since that secret is already in the list or the room has none.
  if (room.relaySecret) secrets.push_back(*room.relaySecret);
  try {
    const std::vector<RoomKeyRow> rows = co_await database_.getRoomKeys(room.id);
    for (const auto& row : rows) {
      if (row.keyRef == room.roomKeyRef) continue;
      const SecretBytes master = co_await crypto_.readMasterSecret(row.keyRef);
      // Each older key's relay secret is derived from its master secret and the room id.
      secrets.push_back(crypto_.deriveRelaySecret(master, room.id));
    }
  } catch (const std::exception&) {
    // A key that cannot be read ends the walk; envelopes signed under the keys found so far
    // still verify.
  }
  co_return secrets;
}

// Unlike acceptedRelaySecrets, an unreadable key is skipped and the walk goes on.
RoomKeyring::Async<SealedText> RoomKeyring::buildKeyBundle(Room room, SecretBytes sharedSecret) {
  std::vector<crypto::KeyBundleKey> keys;
  bool currentKeyHasRow = false;
  const std::vector<RoomKeyRow> rows = co_await database_.getRoomKeys(room.id);
  for (const auto& row : rows) {
    // Records whether room_keys holds the current key, so it is added at most once.
    currentKeyHasRow = currentKeyHasRow || row.keyRef == room.roomKeyRef;
    try {
      SecretBytes secret = co_await crypto_.readMasterSecret(row.keyRef);
      keys.push_back({row.keyRef, std::move(secret), row.createdAt, row.retiredAt, static_cast<int>(row.isActive)});
    } catch (const std::exception&) {
      log::debug("Failed to fetch secret for bundle: " + row.keyRef);
    }
  }
  if (!currentKeyHasRow) {
    try {
      SecretBytes secret = co_await crypto_.readMasterSecret(room.roomKeyRef);
      // Created with the room, never retired, and marked active (1).
      keys.push_back({room.roomKeyRef, std::move(secret), formatRoomTime(room.createdAt), std::nullopt, 1});
    } catch (const std::exception&) {
      log::debug("Failed to fetch primary room secret for bundle: " + room.roomKeyRef);
    }
  }
  SealedText sealed = co_await crypto_.sealKeyBundle(std::move(keys), std::move(sharedSecret));
  co_return sealed;
}

RoomKeyring::Async<NewRoomKey> RoomKeyring::createRoomKey(std::string roomId) {
  // The new secret is read back, so a store that cannot return it throws here before any relay
  // secret is derived.
  std::string keyRef = co_await crypto_.createMasterSecret();
  const SecretBytes master = co_await crypto_.readMasterSecret(keyRef);
  co_return NewRoomKey{std::move(keyRef), crypto_.deriveRelaySecret(master, roomId)};
}

}  // namespace qm
