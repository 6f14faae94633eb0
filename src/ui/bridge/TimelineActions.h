// The user's actions on the open room's timeline. The timeline's adapter implements them by
// posting onto the core loop; tests and the gallery record them. Called on the UI thread.
#pragma once

#include <QString>

namespace qm::ui {

class TimelineActions {
 public:
  virtual ~TimelineActions() = default;

  // Sends a message (already trimmed and not empty) without waiting for it.
  virtual void send(const QString& roomId, const QString& text) = 0;
  // Asks for an entry's display text; the answer arrives with a later timeline snapshot.
  virtual void requestText(const QString& entryId) = 0;
};

}  // namespace qm::ui
