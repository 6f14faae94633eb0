/*
 * Converts vault rooms and entries into the UI's items: UTF-8 strings become QString, UTC times
 * become QDateTime, and stored colours become ARGB values.
 */
#include "bridge/RecordItems.h"

#include "bridge/QtText.h"

namespace qm::ui {
namespace {

// Colours are stored as 64-bit integers; only the low 32 bits are an ARGB value.
std::optional<std::uint32_t> argbOf(const std::optional<std::int64_t>& stored) {
  if (!stored) return std::nullopt;
  // Keeps only the low 32 bits: a stored 0x1FF2C2C2C becomes 0xFF2C2C2C, and a negative value
  // loses its sign-extended upper half.
  return static_cast<std::uint32_t>(*stored & 0xFFFFFFFF);
}

}  // namespace

QDateTime toDateTime(UtcTime time) {
  const auto millis = toUnixMillis(time);
  return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
}

RoomItem roomItemFrom(const Room& room) {
  RoomItem item;
  item.id = qtText(room.id);
  item.name = qtText(room.name);
  item.status = qtText(room.status);
  item.createdAt = toDateTime(room.createdAt);
  // A peer id that is present but empty counts as no peer.
  item.hasPeer = room.peerId && !room.peerId->empty();
  item.isDemo = room.isDemo;
  item.isPublished = room.isPublished;
  item.senderColor = argbOf(room.senderColor);
  item.receiverColor = argbOf(room.receiverColor);
  return item;
}

EntryItem entryItemFrom(const Entry& entry, std::string_view ownDeviceId, const std::optional<std::string>& cachedText) {
  EntryItem item;
  item.id = qtText(entry.id);
  item.createdAt = toDateTime(entry.createdAt);
  item.isOwn = entry.deviceId == ownDeviceId;
  item.syncState = entry.syncState;
  item.ackState = entry.ackState;
  // Decrypted content takes precedence over the timeline's cached text; with neither, the text
  // stays empty.
  if (entry.decryptedContent) {
    item.text = qtText(*entry.decryptedContent);
  } else if (cachedText) {
    item.text = qtText(*cachedText);
  }
  return item;
}

}  // namespace qm::ui
