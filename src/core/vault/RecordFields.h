// How Room and Entry records are read from any source of named fields (a vault row, a relay
// record), with the defaults for missing, NULL and mistyped values, so old vaults and odd
// records read the same way everywhere. Internal to the vault module. Pure: any thread.
//
// A Source offers, for a field:
//   std::optional<std::int64_t> integer(Field) — the value when it is an integer, else none;
//   std::optional<std::string>  text(Field)    — the value when it is a text, else none;
//   bool                        present(Field) — the field exists and is not NULL.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/UtcTime.h"
#include "vault/Entry.h"
#include "vault/Room.h"
#include "vault/VaultError.h"

namespace qm::vault {

enum class EntryField : std::size_t {
  Id, RoomId, Ciphertext, Nonce, CreatedAt, UpdatedAt, DeviceId, IsSynced, IsDeleted, SyncState,
  AckState, ReceiptSent, ServerSeq, SequenceNumber, RoomKeyRef, DecryptedContent,
  ServerSequence,  // relay records only
  Count
};
inline constexpr std::array<std::string_view, std::size_t(EntryField::Count)> kEntryFieldNames = {
    "id", "room_id", "ciphertext", "nonce", "created_at", "updated_at", "device_id", "is_synced", "is_deleted",
    "sync_state", "ack_state", "receipt_sent", "server_seq", "sequence_number", "room_key_ref",
    "decrypted_content", "server_sequence"};

enum class RoomField : std::size_t {
  Id, Name, CreatedAt, RoomKeyRef, PeerId, LastSyncCursor, LastSyncedAt, Status, SenderColor, ReceiverColor,
  RelaySecret, ParticipantId, NextLocalSeq, LastRemoteSeq, LastKickAt, IsPublished, LastOpenedAt, IsDemo,
  SortOrder, Count
};
inline constexpr std::array<std::string_view, std::size_t(RoomField::Count)> kRoomFieldNames = {
    "id", "name", "created_at", "room_key_ref", "peer_id", "last_sync_cursor", "last_synced_at", "status",
    "sender_color", "receiver_color", "relay_secret", "participant_id", "next_local_seq", "last_remote_seq",
    "last_kick_at", "is_published", "last_opened_at", "is_demo", "sort_order"};

// A real number read where an integer belongs: 2.0 is the integer 2, a fraction is no integer.
inline std::optional<std::int64_t> integralValue(double number) {
  if (std::trunc(number) != number || std::abs(number) >= 9.0e18) return std::nullopt;
  return static_cast<std::int64_t>(number);
}

// An entry time: a missing, mistyped or unparsable value is the Unix epoch.
template <class Source, class Field>
UtcTime entryTimeOrEpoch(const Source& source, Field field) {
  const auto text = source.text(field);
  if (!text) return unixEpoch();
  return parseUtcTime(*text).value_or(unixEpoch());
}

// An optional room time: missing, mistyped or unparsable values read as none.
template <class Source, class Field>
std::optional<UtcTime> optionalTime(const Source& source, Field field) {
  const auto text = source.text(field);
  if (!text) return std::nullopt;
  return parseUtcTime(*text);
}

template <class Source>
Entry readEntry(const Source& source) {
  using F = EntryField;
  Entry entry;
  entry.id = source.text(F::Id).value_or("");
  entry.roomId = source.text(F::RoomId).value_or("");
  entry.ciphertext = source.text(F::Ciphertext).value_or("");
  entry.nonce = source.text(F::Nonce).value_or("");
  entry.createdAt = entryTimeOrEpoch(source, F::CreatedAt);
  entry.updatedAt = source.present(F::UpdatedAt) ? entryTimeOrEpoch(source, F::UpdatedAt) : entry.createdAt;
  entry.deviceId = source.text(F::DeviceId).value_or("");
  entry.isSynced = source.integer(F::IsSynced) == 1;
  entry.isDeleted = source.integer(F::IsDeleted) == 1;
  entry.syncState = source.integer(F::SyncState).value_or(0);
  entry.ackState = source.integer(F::AckState).value_or(0);
  entry.receiptSent = source.integer(F::ReceiptSent) == 1;
  entry.serverSeq = source.present(F::ServerSeq) ? source.integer(F::ServerSeq) : source.integer(F::ServerSequence);
  entry.sequenceNumber = source.integer(F::SequenceNumber);
  entry.roomKeyRef = source.text(F::RoomKeyRef);
  entry.decryptedContent = source.text(F::DecryptedContent);
  return entry;
}

// Throws VaultError when the room's creation time cannot be read: a room without one cannot be
// ordered or shown, and the caller must learn that the vault holds such a row.
template <class Source>
Room readRoom(const Source& source) {
  using F = RoomField;
  Room room;
  room.id = source.text(F::Id).value_or("");
  room.name = source.text(F::Name).value_or("");
  const auto createdText = source.text(F::CreatedAt);
  const auto created = createdText ? parseUtcTime(*createdText) : std::nullopt;
  if (!created) throw VaultError("Room " + room.id + " has an unreadable created_at");
  room.createdAt = *created;
  room.roomKeyRef = source.text(F::RoomKeyRef).value_or("");
  room.peerId = source.text(F::PeerId);
  room.lastSyncCursor = source.text(F::LastSyncCursor).value_or("0");
  room.lastSyncedAt = optionalTime(source, F::LastSyncedAt);
  room.status = source.text(F::Status).value_or(std::string(room_status::kOffline));
  room.senderColor = source.integer(F::SenderColor);
  room.receiverColor = source.integer(F::ReceiverColor);
  room.relaySecret = source.text(F::RelaySecret);
  room.participantId = source.text(F::ParticipantId);
  room.nextLocalSeq = source.integer(F::NextLocalSeq).value_or(1);
  room.lastRemoteSeq = source.integer(F::LastRemoteSeq).value_or(0);
  room.lastKickAt = optionalTime(source, F::LastKickAt);
  room.isPublished = source.integer(F::IsPublished) == 1;
  room.lastOpenedAt = optionalTime(source, F::LastOpenedAt);
  room.isDemo = source.integer(F::IsDemo) == 1;
  room.sortOrder = source.integer(F::SortOrder).value_or(0);
  return room;
}

}  // namespace qm::vault
