// The pairing state the two pairing dialogs draw from, at one moment: the host's code and its
// countdown, the SAS and its countdown, the attempt's flags and messages. The guest's typed code
// stays in the core: the dialogs only need to know that one is in use. An immutable value posted
// from the core loop to the UI thread.
#pragma once

#include <optional>

#include <QString>

namespace qm::ui {

struct PairingSnapshot {
  QString joinCode;          // host: the live code; empty when none
  int codeSecondsLeft = 0;   // host: whole seconds until the code expires, never below 0
  QString sas;               // the six SAS digits; empty until both sides have computed them
  int sasSecondsLeft = 0;
  bool generatingInvite = false;
  bool processingRequest = false;  // host: a guest's request is being answered
  bool isHost = false;
  bool isGuest = false;
  bool hasGuestCode = false;  // guest: an attempt with a code is under way
  bool pairingSucceeded = false;
  bool peerAborted = false;
  bool deviceBlocked = false;
  bool networkBlocked = false;
  bool invalidCode = false;
  bool roomFull = false;
  std::optional<QString> errorMessage;
  std::optional<QString> limitMessage;

  bool operator==(const PairingSnapshot&) const = default;
};

}  // namespace qm::ui
