/*
 * Passes each line the screens write to the application's debug log.
 */
#include "platform/DebugLog.h"

#include "util/Log.h"

namespace qm::ui {

void DebugLog::write(const QString& line) const { log::debug(line.toStdString()); }

}  // namespace qm::ui
