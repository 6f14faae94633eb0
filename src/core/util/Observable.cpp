/*
 * Keeps listeners in a vector with increasing ids. notify copies the ids first and looks each one
 * up again before calling it, so listeners can add or remove listeners while it runs.
 */
#include "util/Observable.h"

#include <algorithm>

namespace qm {

Observable::ListenerId Observable::addListener(Listener listener) {
  const ListenerId id = nextId_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void Observable::removeListener(ListenerId id) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void Observable::notify() {
  std::vector<ListenerId> ids;
  ids.reserve(listeners_.size());
  for (const auto& entry : listeners_) ids.push_back(entry.first);
  for (const ListenerId id : ids) {
    // A listener added during this notify is not in ids and is first called by the next notify.
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const auto& entry) { return entry.first == id; });
    if (it == listeners_.end()) continue;
    Listener copy = it->second;  // the listener may remove itself while running
    copy();
  }
}

}  // namespace qm
