// The relay cooldown of the room the chat screen shows: whether sending is paused and for how
// many whole seconds more. An immutable value posted from the core loop to the UI thread.
#pragma once

#include <QString>

namespace qm::ui {

struct CooldownSnapshot {
  QString roomId;
  bool coolingDown = false;
  int remainingSeconds = 0;  // never below 0

  bool operator==(const CooldownSnapshot&) const = default;
};

}  // namespace qm::ui
