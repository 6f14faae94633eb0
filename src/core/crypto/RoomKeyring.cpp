#include "crypto/RoomKeyring.h"

#include <algorithm>

#include "crypto/TextSeal.h"
#include "util/Log.h"
#include "util/UtcTime.h"

namespace qm {

RoomKeyring::RoomKeyring(DatabaseService& database, CryptoService& crypto) : database_(database), crypto_(crypto) {}

RoomKeyring::Async<std::optional<std::string>> RoomKeyring::tryKey(const Entry& entry, std::string keyRef) {
  std::string text = co_await crypto_.decryptMessage(entry.ciphertext, entry.nonce, std::move(keyRef));
  if (text == crypto::kDecryptionFailed) co_return std::nullopt;
  co_return text;
}

RoomKeyring::Async<Entry> RoomKeyring::decryptEntry(Entry entry, std::optional<std::string> failureLog) {
  if (entry.decryptedContent) co_return entry;
  try {
    const std::optional<Room> room = co_await database_.getRoom(entry.roomId);
    if (!room || room->roomKeyRef.starts_with(kPendingKeyRefPrefix)) co_return entry;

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
        entry.roomKeyRef = row.keyRef;
        co_return entry;
      }
    }
  } catch (const std::exception&) {
    if (failureLog) log::debug(*failureLog + entry.id);
  }
  co_return entry;
}

RoomKeyring::Async<std::vector<std::string>> RoomKeyring::acceptedRelaySecrets(Room room) {
  std::vector<std::string> secrets;
  if (room.relaySecret) secrets.push_back(*room.relaySecret);
  try {
    const std::vector<RoomKeyRow> rows = co_await database_.getRoomKeys(room.id);
    for (const auto& row : rows) {
      if (row.keyRef == room.roomKeyRef) continue;
      const SecretBytes master = co_await crypto_.readMasterSecret(row.keyRef);
      secrets.push_back(crypto_.deriveRelaySecret(master, room.id));
    }
  } catch (const std::exception&) {
    // A key that cannot be read ends the walk; envelopes signed under the keys found so far
    // still verify.
  }
  co_return secrets;
}

RoomKeyring::Async<SealedText> RoomKeyring::buildKeyBundle(Room room, SecretBytes sharedSecret) {
  std::vector<crypto::KeyBundleKey> keys;
  bool currentKeyHasRow = false;
  const std::vector<RoomKeyRow> rows = co_await database_.getRoomKeys(room.id);
  for (const auto& row : rows) {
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
      keys.push_back({room.roomKeyRef, std::move(secret), formatRoomTime(room.createdAt), std::nullopt, 1});
    } catch (const std::exception&) {
      log::debug("Failed to fetch primary room secret for bundle: " + room.roomKeyRef);
    }
  }
  SealedText sealed = co_await crypto_.sealKeyBundle(std::move(keys), std::move(sharedSecret));
  co_return sealed;
}

RoomKeyring::Async<NewRoomKey> RoomKeyring::createRoomKey(std::string roomId) {
  std::string keyRef = co_await crypto_.createMasterSecret();
  const SecretBytes master = co_await crypto_.readMasterSecret(keyRef);
  co_return NewRoomKey{std::move(keyRef), crypto_.deriveRelaySecret(master, roomId)};
}

}  // namespace qm
