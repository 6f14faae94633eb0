// The open room's timeline at one moment: its entries newest first and the timeline's flags.
// An immutable value posted from the core loop to the UI thread.
#pragma once

#include <QList>
#include <QString>

#include "bridge/EntryItem.h"

namespace qm::ui {

struct TimelineSnapshot {
  QString roomId;  // empty while no room is open
  QList<EntryItem> entries;  // index 0 is the newest entry
  bool loaded = false;
  bool offlineLocked = false;  // too many messages wait to be sent: the composer refuses new ones

  bool operator==(const TimelineSnapshot&) const = default;
};

}  // namespace qm::ui
