// Where this device stands in a history transfer. A plain value; any thread.
#pragma once

#include <string_view>

namespace qm {

enum class HistorySyncState { idle, requesting, donating, receiving };

constexpr std::string_view toString(HistorySyncState state) {
  switch (state) {
    case HistorySyncState::idle: return "idle";
    case HistorySyncState::requesting: return "requesting";
    case HistorySyncState::donating: return "donating";
    case HistorySyncState::receiving: return "receiving";
  }
  return "unknown";
}

}  // namespace qm
