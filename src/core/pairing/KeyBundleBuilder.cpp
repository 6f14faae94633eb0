/*
 * Gathers a room's master secrets for the key bundle and seals the list under the pairing's shared
 * secret. It takes each room_keys row whose secret the crypto service can read. When no row names
 * the room's current key reference, that key is added as the active one, dated with the room's
 * creation time.
 */
#include "pairing/KeyBundleBuilder.h"

#include <exception>
#include <optional>
#include <vector>

#include "util/Log.h"

namespace qm {

boost::asio::awaitable<SealedText> buildKeyBundle(DatabaseService& database, CryptoService& crypto, Room room,
                                                  SecretBytes sharedSecret) {
  std::vector<crypto::KeyBundleKey> keys;
  bool currentListed = false;
  const std::vector<RoomKeyRow> rows = co_await database.getRoomKeys(room.id);
  for (const RoomKeyRow& row : rows) {
    if (row.keyRef == room.roomKeyRef) currentListed = true;
    std::optional<SecretBytes> secret;
    try {
      secret = co_await crypto.readMasterSecret(row.keyRef);
    } catch (const std::exception&) {
      log::debug("Failed to fetch secret for bundle: " + row.keyRef);
      continue;
    }
    // Any isActive value other than 1 is stored as 0.
    keys.push_back({row.keyRef, std::move(*secret), row.createdAt, row.retiredAt, row.isActive == 1 ? 1 : 0});
  }
  if (!currentListed) {
    std::optional<SecretBytes> secret;
    try {
      secret = co_await crypto.readMasterSecret(room.roomKeyRef);
    } catch (const std::exception&) {
      log::debug("Failed to fetch primary room secret for bundle: " + room.roomKeyRef);
    }
    if (secret) keys.push_back({room.roomKeyRef, std::move(*secret), formatRoomTime(room.createdAt), std::nullopt, 1});
  }
  co_return co_await crypto.sealKeyBundle(std::move(keys), std::move(sharedSecret));
}

}  // namespace qm
