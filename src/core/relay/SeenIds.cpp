/*
 * Records each id once, and forgets the oldest id when the count exceeds capacity.
 */
#include "relay/SeenIds.h"

namespace qm {

bool SeenIds::insert(const std::string& id) {
  if (!ids_.insert(id).second) return false;
  order_.push_back(id);
  if (order_.size() > capacity_) {
    ids_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

}  // namespace qm
