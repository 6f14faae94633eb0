// One delivery-state change for applyEntryStates, as the engine queues them after pushes and
// acks. An update without an id or a state is skipped; server_seq is written only when given.
// A plain value, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm {

struct EntryStateUpdate {
  std::optional<std::string> id;
  std::optional<std::int64_t> state;
  std::optional<std::int64_t> serverSeq;
};

}  // namespace qm
