/*
 * Gives each Tor state its printable name and keeps the Tor snapshot, notifying listeners only on
 * a real change.
 */
#include "network/TorStatus.h"

#include <utility>

namespace qm {

std::string_view toString(TorState state) {
  switch (state) {
    case TorState::disabled: return "TorState.disabled";
    case TorState::starting: return "TorState.starting";
    case TorState::bootstrapped: return "TorState.bootstrapped";
    case TorState::error: return "TorState.error";
  }
  // Reached only for a value outside the enum's four.
  return "TorState.disabled";
}

void TorStatus::update(TorSnapshot next) {
  if (next == snapshot_) return;
  snapshot_ = std::move(next);
  notify();
}

}  // namespace qm
