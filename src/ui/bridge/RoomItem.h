// One room as the screens show it: the fields of the vault's room record that the home and chat
// screens read, copied out of the core. An immutable value; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>

namespace qm::ui {

struct RoomItem {
  QString id;
  QString name;
  QString status;  // "Offline", "Synced", "FullyOffline" or "WaitingForPair"
  QDateTime createdAt;  // UTC
  bool hasPeer = false;
  bool isDemo = false;  // a detached local room: tagged "INACTIVE"
  bool isPublished = false;
  std::optional<std::uint32_t> senderColor;    // ARGB of own bubbles; none: the default
  std::optional<std::uint32_t> receiverColor;  // ARGB of the peer's bubbles; none: the default

  const QString& key() const { return id; }
  bool isFullyOffline() const { return status == QLatin1String("FullyOffline"); }
  bool operator==(const RoomItem&) const = default;
};

}  // namespace qm::ui
