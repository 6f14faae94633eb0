// Copies the core's room and entry records into the values the screens show. Called by the
// adapters on the core loop; pure, so any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QDateTime>

#include "bridge/EntryItem.h"
#include "bridge/RoomItem.h"
#include "util/UtcTime.h"
#include "vault/Entry.h"
#include "vault/Room.h"

namespace qm::ui {

QDateTime toDateTime(UtcTime time);

RoomItem roomItemFrom(const Room& room);

// `ownDeviceId` is this device's identity ("unknown" when the container has none); `cachedText`
// is the timeline's display text for the entry, if it has one.
EntryItem entryItemFrom(const Entry& entry, std::string_view ownDeviceId, const std::optional<std::string>& cachedText);

}  // namespace qm::ui
