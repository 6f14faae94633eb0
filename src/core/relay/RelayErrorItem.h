// An item of the transport's error feed: a relay refusal of a room's envelope send that
// other services react to (cooldowns, the room-limit dialog). A plain value.
#pragma once

#include <string>

namespace qm {

struct RelayErrorItem {
  std::string roomId;
  std::string error;  // the relay's error text, e.g. "QM_RATE_LIMIT (cooldown_until=...)"
  bool isPairingLimit = false;
};

}  // namespace qm
