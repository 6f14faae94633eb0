// The ids of the envelopes passed on recently, oldest first, so that the row notification and
// the broadcast of one message (and any repeat) are passed on once. Bounded: the oldest id is
// forgotten when a new one would exceed the capacity. Lives on the core loop.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>

namespace qm {

class SeenIds {
 public:
  explicit SeenIds(std::size_t capacity = 500) : capacity_(capacity) {}

  // False when the id was seen already; otherwise remembers it and returns true.
  bool insert(const std::string& id);
  std::size_t size() const { return order_.size(); }

 private:
  std::size_t capacity_;
  std::deque<std::string> order_;
  std::unordered_set<std::string> ids_;
};

}  // namespace qm
