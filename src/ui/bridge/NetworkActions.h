// The user's network actions: the Tor and offline switches, a new Tor circuit, and the answers
// to the network dialogs those actions (and the first start) ask. The network adapter implements
// them by posting onto the core loop; tests and the gallery record them. Called on the UI
// thread; never blocks.
#pragma once

namespace qm::ui {

class NetworkActions {
 public:
  virtual ~NetworkActions() = default;

  // Each asks its question first (NetworkStatus::promptRequested) and changes nothing unless
  // the answer is yes.
  virtual void toggleTor(bool wanted) = 0;
  virtual void toggleOfflineMode(bool wanted) = 0;
  // Rebuilds the Tor circuit; NetworkStatus::circuitFinished when done.
  virtual void newCircuit() = 0;
  // The answer to the question `promptId`: 1 yes, 0 no, -1 dismissed.
  virtual void answerPrompt(int promptId, int answer) = 0;
};

}  // namespace qm::ui
