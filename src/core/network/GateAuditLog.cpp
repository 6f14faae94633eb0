/*
 * Names the route of an audit record and keeps the log bounded to its capacity.
 */
#include "network/GateAuditLog.h"

namespace qm {

std::string_view GateAuditRecord::route() const {
  if (mode == GateMode::direct) return "direct";
  if (mode == GateMode::tor) return "tor";
  return "refused";
}

void GateAuditLog::record(GateAuditRecord record) {
  records_.push_back(std::move(record));
  while (records_.size() > kCapacity) records_.pop_front();
}

}  // namespace qm
