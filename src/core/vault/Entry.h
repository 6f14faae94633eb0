// An entry (a message or a stored control signal) as the vault stores it: a plain value (a
// change is a modified copy), with its mapping from relay records and its relay form. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/UtcTime.h"

namespace qm {

// The ciphertext and nonce of an entry that stores a control signal rather than a message.
inline constexpr std::string_view kSignalMarker = "signal";

namespace sync_state {
inline constexpr std::int64_t kNew = 0;      // written locally, not yet sent
inline constexpr std::int64_t kSending = 1;
inline constexpr std::int64_t kOnRelay = 2;  // stored by the relay; the only state with is_synced = 1
inline constexpr std::int64_t kFailed = 3;
}  // namespace sync_state

struct Entry {
  std::string id;
  std::string roomId;
  std::string ciphertext;
  std::string nonce;
  UtcTime createdAt{};
  UtcTime updatedAt{};
  std::string deviceId;
  bool isSynced = false;
  bool isDeleted = false;
  std::int64_t syncState = sync_state::kNew;
  std::int64_t ackState = 0;
  bool receiptSent = false;
  std::optional<std::int64_t> serverSeq;
  std::optional<std::int64_t> sequenceNumber;
  std::optional<std::string> roomKeyRef;
  std::optional<std::string> decryptedContent;

  bool operator==(const Entry&) const = default;
};

// Reads an entry from its wire form as a peer or the relay sends it (a received event, a pulled
// row, a history chunk): only "id", "room_id", "ciphertext", "nonce", "created_at",
// "device_id", "sequence_number" and "room_key_ref" are read. The local-only columns
// (decrypted text, delivery, ack and receipt states, deletion, update time, the relay's
// sequence) keep their defaults whatever the map says: a relay or peer must not be able to plant
// a plaintext or a state. The caller sets what the receiving side decides (room, state, the
// sequence the relay put on the row). A missing or unparsable "created_at" is the Unix epoch and
// "updated_at" is "created_at". Never throws for missing fields or wrong types; a value that is
// not a JSON object reads as an empty entry.
Entry entryFromMap(const nlohmann::json& map);

// What is pushed to the relay: exactly "id", "room_id", "ciphertext", "nonce", "created_at"
// (entry timestamp form), "device_id", "sequence_number" and "room_key_ref" (null when absent).
nlohmann::json toRelayForm(const Entry& entry);

}  // namespace qm
