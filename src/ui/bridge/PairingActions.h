// The user's actions in the pairing dialogs. The pairing holder's adapter implements them by
// posting onto the core loop and reporting outcomes back to PairingState; tests and the gallery
// record them. Called on the UI thread; never blocks.
#pragma once

#include <QString>

namespace qm::ui {

class PairingActions {
 public:
  virtual ~PairingActions() = default;

  // Clears a previous peer abort, then starts hosting the room; reports through
  // PairingState::reportHostingStarted whether a code came back.
  virtual void startHosting(const QString& roomId) = 0;
  // Joins with the entered code; reports through PairingState::reportJoined.
  virtual void joinWithCode(const QString& code) = 0;
  virtual void prepareKeyPair() = 0;
  virtual void confirmSas() = 0;
  virtual void abortPairing() = 0;
  virtual void resetPairing() = 0;
  virtual void clearPeerAborted() = 0;
};

}  // namespace qm::ui
