// The service container's progress as the screens see it: whether initialisation has finished
// and the message it failed with. An immutable value posted from the core loop to the UI thread.
#pragma once

#include <optional>

#include <QString>

namespace qm::ui {

struct AppSnapshot {
  bool initialized = false;
  std::optional<QString> initError;

  bool operator==(const AppSnapshot&) const = default;
};

}  // namespace qm::ui
