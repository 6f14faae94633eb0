/*
 * Forwards each dialog action to the pairing actions while they are set, and does nothing when
 * they are not; adapter outcomes and snapshots come back here as signals.
 */
#include "bridge/PairingState.h"

#include "bridge/SnapshotReplace.h"

#include "util/Log.h"

namespace qm::ui {

void PairingState::startHosting(const QString& roomId) {
  if (actions_) actions_->startHosting(roomId);
}

void PairingState::joinWithCode(const QString& code) {
  if (actions_) actions_->joinWithCode(code);
}

void PairingState::prepareKeyPair() {
  if (actions_) actions_->prepareKeyPair();
}

void PairingState::confirmSas() {
  if (actions_) actions_->confirmSas();
}

void PairingState::abortPairing() {
  if (actions_) actions_->abortPairing();
}

void PairingState::resetPairing() {
  if (actions_) actions_->resetPairing();
}

void PairingState::clearPeerAborted() {
  if (actions_) actions_->clearPeerAborted();
}

// The outcome is logged before the signal, so it is recorded even when no dialog is listening to
// joinFinished.
void PairingState::reportJoined(bool joined) {
  log::debug(std::string("Guest pairing result: ") + (joined ? "true" : "false"));
  Q_EMIT joinFinished(joined);
}

void PairingState::apply(const PairingSnapshot& next) {
  if (replaceSnapshot(snapshot_, next)) Q_EMIT changed();
}

}  // namespace qm::ui
