// The gate's recent decisions, kept for the network audit the user can read: the last 200
// connection attempts the gate allowed (directly or through Tor) or refused, with the target's
// host and port and, for a refusal, its reason. The gate only ever sees scheme, host and port,
// so no path, message or secret can get in here. Kept in release builds too, in memory only.
// Owned by the gate; lives on the core loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "network/GatePolicy.h"
#include "util/UtcTime.h"

namespace qm {

struct GateAuditRecord {
  UtcTime at{};
  std::string host;
  std::uint16_t port = 0;
  // direct or tor for an allowed attempt; offline, awaitingChoice or failClosed for a refusal.
  GateMode mode = GateMode::direct;
  std::string refusal;  // the refusal message; empty for an allowed attempt

  bool allowed() const { return !refusesEverything(mode); }
  // "direct", "tor" or "refused".
  std::string_view route() const;
};

class GateAuditLog {
 public:
  static constexpr std::size_t kCapacity = 200;

  // Keeps the record, dropping the oldest beyond the capacity.
  void record(GateAuditRecord record);
  // Oldest first.
  std::vector<GateAuditRecord> recent() const { return {records_.begin(), records_.end()}; }

 private:
  std::deque<GateAuditRecord> records_;
};

}  // namespace qm
