// The statements that page through a room's timeline. They must be served by the index
// idx_entries_timeline_v4 (room, then time, device and id, all descending) without a sort step;
// tests check their query plans. Internal to the vault module.
#pragma once

namespace qm::vault {

// Parameters: room id, limit.
inline constexpr const char* kLatestEntriesSql =
    "SELECT * FROM entries WHERE room_id = ? COLLATE NOCASE AND is_deleted = 0 "
    "ORDER BY created_at DESC, device_id DESC, id DESC LIMIT ? OFFSET 0";

// Parameters: room id, limit.
inline constexpr const char* kNewestPageSql =
    "SELECT * FROM entries WHERE room_id = ? COLLATE NOCASE AND is_deleted = 0 AND ciphertext != 'signal' "
    "ORDER BY created_at DESC, device_id DESC, id DESC LIMIT ?";

// Parameters: room id, anchor created_at three times, anchor device_id twice, anchor id, limit.
// "created_at <= ?" is implied by the condition after it; it is spelled out because SQLite
// cannot derive a range from the OR, and without a range the index is walked from the newest
// entry down to the anchor (tens of milliseconds deep in a large room instead of a seek).
inline constexpr const char* kPageBeforeSql =
    "SELECT * FROM entries WHERE room_id = ? COLLATE NOCASE AND is_deleted = 0 AND ciphertext != 'signal' "
    "AND created_at <= ? "
    "AND (created_at < ? OR (created_at = ? AND (device_id < ? OR (device_id = ? AND id < ?)))) "
    "ORDER BY created_at DESC, device_id DESC, id DESC LIMIT ?";

}  // namespace qm::vault
