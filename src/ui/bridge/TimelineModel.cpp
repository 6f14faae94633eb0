/*
 * Derives what each timeline row shows from an EntryItem. data() picks the field for a role, while
 * captionOf and deliveryMarkOf turn an own entry's sync and acknowledgement codes into the words a
 * bubble draws. QML delegates bind to the strings that roleNames returns, so renaming one breaks
 * those bindings.
 */
#include "bridge/TimelineModel.h"

#include "bridge/DisplayFormats.h"

namespace qm::ui {
namespace {

// These are the sync-state codes entries carry. Codes 0 and 1 both count as still on the way, 2 as
// on the relay, and 3 as failed.
constexpr std::int64_t kSyncWaiting = 0;
constexpr std::int64_t kSyncSending = 1;
constexpr std::int64_t kSyncOnRelay = 2;
constexpr std::int64_t kSyncFailed = 3;
// An ackState of 1 marks an entry acknowledged, which deliveryMarkOf shows as "read".
constexpr std::int64_t kAcknowledged = 1;

}  // namespace

QString TimelineModel::captionOf(const EntryItem& entry) {
  // Only own entries get a status caption. A peer's entry shows its time whatever its sync state,
  // and so does an own entry with syncState 2.
  if (entry.isOwn && entry.syncState == kSyncFailed) return QStringLiteral("FAILED");
  if (entry.isOwn && (entry.syncState == kSyncWaiting || entry.syncState == kSyncSending)) {
    return QStringLiteral("SENDING");
  }
  return entryTimeText(entry.createdAt);
}

QString TimelineModel::deliveryMarkOf(const EntryItem& entry) {
  if (!entry.isOwn) return {};
  // Acknowledgement is checked before every sync state, so an acknowledged entry reads "read" even
  // with syncState 3.
  if (entry.ackState == kAcknowledged) return QStringLiteral("read");
  if (entry.syncState == kSyncFailed) return QStringLiteral("failed");
  if (entry.syncState == kSyncOnRelay) return QStringLiteral("sent");
  // This covers codes 0 and 1 and any unlisted code.
  return QStringLiteral("pending");
}

QVariant TimelineModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid indexes and any index with a parent, since the list is flat. Past this check
  // the row is within items_.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const EntryItem& entry = items_[index.row()];
  switch (role) {
    case EntryIdRole: return entry.id;
    case Qt::DisplayRole:
    // An entry whose text has not arrived shows "...", and NeedsTextRole is true exactly in that
    // case.
    case TextRole: return entry.text.value_or(QStringLiteral("..."));
    case NeedsTextRole: return !entry.text.has_value();
    case IsOwnRole: return entry.isOwn;
    case CaptionRole: return captionOf(entry);
    case DeliveryMarkRole: return deliveryMarkOf(entry);
    // The 64-bit codes are narrowed to int for QML.
    case SyncStateRole: return QVariant::fromValue(static_cast<int>(entry.syncState));
    case AckStateRole: return QVariant::fromValue(static_cast<int>(entry.ackState));
    default: return {};
  }
}

QHash<int, QByteArray> TimelineModel::roleNames() const {
  return {
      {EntryIdRole, "entryId"},     {TextRole, "text"},       {NeedsTextRole, "needsText"},
      {IsOwnRole, "isOwn"},         {CaptionRole, "caption"}, {DeliveryMarkRole, "deliveryMark"},
      {SyncStateRole, "syncState"}, {AckStateRole, "ackState"},
  };
}

}  // namespace qm::ui
