// A room as the vault stores it: a plain value (a change is a modified copy). Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/UtcTime.h"

namespace qm {

namespace room_status {
inline constexpr std::string_view kOffline = "Offline";  // not yet confirmed with the peer
inline constexpr std::string_view kSynced = "Synced";    // paired and confirmed
inline constexpr std::string_view kFullyOffline = "FullyOffline";  // local only, never on the network
inline constexpr std::string_view kWaitingForPair = "WaitingForPair";  // created here, peer not joined
}  // namespace room_status

// Prefix of the placeholder key reference of a joined room whose key bundle has not arrived.
inline constexpr std::string_view kPendingKeyRefPrefix = "pending_";

struct Room {
  std::string id;
  std::string name;
  UtcTime createdAt{};
  // The room's current master-secret reference ("master_secret_" + UUID, or the pending one).
  std::string roomKeyRef;
  std::optional<std::string> peerId;
  std::string lastSyncCursor = "0";
  std::optional<UtcTime> lastSyncedAt;
  std::string status = std::string(room_status::kOffline);
  std::optional<std::int64_t> senderColor;    // 32-bit ARGB; none means the default colour
  std::optional<std::int64_t> receiverColor;  // 32-bit ARGB; none means the default colour
  std::optional<std::string> relaySecret;     // a secret: never logged
  std::optional<std::string> participantId;
  std::int64_t nextLocalSeq = 1;
  std::int64_t lastRemoteSeq = 0;
  std::optional<UtcTime> lastKickAt;
  bool isPublished = false;
  std::optional<UtcTime> lastOpenedAt;
  bool isDemo = false;
  std::int64_t sortOrder = 0;

  bool operator==(const Room&) const = default;
};

}  // namespace qm
