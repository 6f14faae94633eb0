// Room and Entry records to and from vault rows. Reading looks columns up by name, so rows of
// old vaults (extra, missing, NULL or mistyped columns) read with the record defaults. Internal
// to the vault module; on the vault thread.
#pragma once

#include <string_view>
#include <vector>

#include "vault/Entry.h"
#include "vault/Room.h"
#include "vault/RoomKeyRow.h"
#include "vault/sqlite/SqliteStatement.h"

namespace qm::vault {

// Column lists in the order the bind functions below fill the parameters.
inline constexpr std::string_view kEntryColumns =
    "id, room_id, ciphertext, nonce, created_at, updated_at, device_id, is_synced, is_deleted, sync_state, "
    "ack_state, receipt_sent, server_seq, sequence_number, room_key_ref, decrypted_content";
inline constexpr int kEntryColumnCount = 16;
// Position of room_key_ref among the parameters bindEntry fills from 1.
inline constexpr int kEntryRoomKeyRefParameter = 15;
inline constexpr std::string_view kRoomColumns =
    "id, name, created_at, room_key_ref, peer_id, last_sync_cursor, last_synced_at, status, sender_color, "
    "receiver_color, relay_secret, participant_id, next_local_seq, last_remote_seq, last_kick_at, "
    "is_published, last_opened_at, is_demo, sort_order";
inline constexpr int kRoomColumnCount = 19;

// Binds the entry to parameters first, first + 1, ... in kEntryColumns order: times in the
// entry timestamp form, flags as 1 or 0.
void bindEntry(sqlite::Statement& statement, const Entry& entry, int first = 1);
// Binds the room to parameters first, ... in kRoomColumns order: times in the room timestamp
// form, flags as 1 or 0. safety_number is not part of the record and never written.
void bindRoom(sqlite::Statement& statement, const Room& room, int first = 1);

// Steps the statement to its end and reads every row.
std::vector<Entry> readEntries(sqlite::Statement& statement);
std::vector<Room> readRooms(sqlite::Statement& statement);
std::vector<RoomKeyRow> readRoomKeyRows(sqlite::Statement& statement);

}  // namespace qm::vault
