// RoomKeyring: the operations that combine a room's room_keys rows in the vault with the master
// secrets in the secure store: decrypting an entry under whichever of the room's keys sealed it,
// the relay secrets a room accepts on signed envelopes, the key bundle a host hands to a new
// guest, and a fresh key for a new room or a strong reset. Lives on the core loop; holds
// non-owning references to the two services, which must outlive it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "crypto/CryptoService.h"
#include "vault/DatabaseService.h"
#include "vault/Entry.h"
#include "vault/Room.h"

namespace qm {

// A master secret just created for a room, with the room's relay secret derived from it.
struct NewRoomKey {
  std::string keyRef;
  std::string relaySecret;
};

class RoomKeyring {
 public:
  template <class T>
  using Async = boost::asio::awaitable<T>;

  RoomKeyring(DatabaseService& database, CryptoService& crypto);

  // The entry with its decrypted content, or unchanged when it already has content, its room is
  // gone or still waits for its keys ("pending_"), or no key of the room opens it. Tried in
  // order: the entry's own key, the room's current key, then every other key of the room in
  // room_keys order; a key found in that last walk becomes the entry's roomKeyRef. Never
  // throws: an unexpected failure returns the entry unchanged and, when `failureLog` is given,
  // logs it followed by the entry identifier.
  Async<Entry> decryptEntry(Entry entry, std::optional<std::string> failureLog = std::nullopt);
  // decryptEntry for many entries at once, with the same result for each: every room is read
  // once, every master secret once, and the ciphers run in one worker call per pass (the
  // entry's own and the room's current key first, then the room's other keys for what is left).
  Async<std::vector<Entry>> decryptEntries(std::vector<Entry> entries,
                                           std::optional<std::string> failureLog = std::nullopt);

  // The room's relay secret (when it has one), then the relay secret of every other key of the
  // room in room_keys order. The first key that cannot be read ends the list.
  Async<std::vector<std::string>> acceptedRelaySecrets(Room room);

  // Every key of the room, sealed under the raw X25519 shared secret of the pairing. A key that
  // cannot be read is logged by its reference and left out; the room's current key is added
  // (active, created with the room) when room_keys has no row for it.
  Async<SealedText> buildKeyBundle(Room room, SecretBytes sharedSecret);

  // Creates a master secret (bounded write; TimeoutError when the store does not answer), reads
  // it back and derives the room's relay secret from it. The caller records the reference on
  // the room and in room_keys (addRoomKey) and, on a strong reset, retires the old one.
  Async<NewRoomKey> createRoomKey(std::string roomId);

 private:
  // The text under keyRef, or nullopt when that key does not open the entry.
  Async<std::optional<std::string>> tryKey(const Entry& entry, std::string keyRef);
  // decryptEntries for the entries (given by index) of one room.
  Async<void> decryptRoomEntries(std::vector<Entry>& entries, const std::vector<std::size_t>& which,
                                 const std::string& roomId);

  DatabaseService& database_;
  CryptoService& crypto_;
};

}  // namespace qm
