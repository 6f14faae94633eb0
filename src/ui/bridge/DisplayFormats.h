// The date texts of the screens, in the application's one locale, English (United States), and
// the local time zone. Pure; any thread.
#pragma once

#include <QDateTime>
#include <QString>

namespace qm::ui {

// A room's creation date on its tile: "MMM d, y" in upper case, e.g. "JAN 5, 2026".
QString roomDateText(const QDateTime& time);
// A bubble's time caption: "HH:mm - dd/MM/yyyy", e.g. "09:05 - 05/01/2026".
QString entryTimeText(const QDateTime& time);

}  // namespace qm::ui
