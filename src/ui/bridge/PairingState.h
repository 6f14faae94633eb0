// The pairing holder for the two pairing dialogs: the host's code and countdown, the SAS and its
// countdown, the attempt's flags and messages, plus the pairing actions. Fed by snapshots;
// actions go to the pairing adapter, and their outcomes come back as signals. Lives on the UI
// thread.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "bridge/PairingActions.h"
#include "bridge/PairingSnapshot.h"

namespace qm::ui {

// Exposes each PairingSnapshot field to QML as a read-only property, all notified by the single
// changed signal, so each new snapshot makes the dialogs re-read every one of them. The
// Q_INVOKABLE actions forward to PairingActions, and the adapter answers through the report
// methods, which are re-emitted as hostingFinished, joinFinished and confirmed.
class PairingState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Part of the bridge.")
  Q_PROPERTY(QString joinCode READ joinCode NOTIFY changed)
  Q_PROPERTY(int codeSecondsLeft READ codeSecondsLeft NOTIFY changed)
  Q_PROPERTY(QString sas READ sas NOTIFY changed)
  Q_PROPERTY(bool hasSas READ hasSas NOTIFY changed)
  Q_PROPERTY(int sasSecondsLeft READ sasSecondsLeft NOTIFY changed)
  Q_PROPERTY(bool generatingInvite READ generatingInvite NOTIFY changed)
  Q_PROPERTY(bool processingRequest READ processingRequest NOTIFY changed)
  Q_PROPERTY(bool isHost READ isHost NOTIFY changed)
  Q_PROPERTY(bool isGuest READ isGuest NOTIFY changed)
  Q_PROPERTY(bool hasGuestCode READ hasGuestCode NOTIFY changed)
  Q_PROPERTY(bool pairingSucceeded READ pairingSucceeded NOTIFY changed)
  Q_PROPERTY(bool peerAborted READ peerAborted NOTIFY changed)
  Q_PROPERTY(bool deviceBlocked READ deviceBlocked NOTIFY changed)
  Q_PROPERTY(bool networkBlocked READ networkBlocked NOTIFY changed)
  Q_PROPERTY(bool invalidCode READ invalidCode NOTIFY changed)
  Q_PROPERTY(bool roomFull READ roomFull NOTIFY changed)
  Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
  Q_PROPERTY(bool hasLimit READ hasLimit NOTIFY changed)
  Q_PROPERTY(QString limitMessage READ limitMessage NOTIFY changed)

 public:
  using QObject::QObject;

  QString joinCode() const { return snapshot_.joinCode; }
  int codeSecondsLeft() const { return snapshot_.codeSecondsLeft; }
  QString sas() const { return snapshot_.sas; }
  // Derived from the text: an empty SAS reads as none yet, so no snapshot field carries this flag.
  bool hasSas() const { return !snapshot_.sas.isEmpty(); }
  int sasSecondsLeft() const { return snapshot_.sasSecondsLeft; }
  bool generatingInvite() const { return snapshot_.generatingInvite; }
  bool processingRequest() const { return snapshot_.processingRequest; }
  bool isHost() const { return snapshot_.isHost; }
  bool isGuest() const { return snapshot_.isGuest; }
  bool hasGuestCode() const { return snapshot_.hasGuestCode; }
  bool pairingSucceeded() const { return snapshot_.pairingSucceeded; }
  bool peerAborted() const { return snapshot_.peerAborted; }
  bool deviceBlocked() const { return snapshot_.deviceBlocked; }
  bool networkBlocked() const { return snapshot_.networkBlocked; }
  bool invalidCode() const { return snapshot_.invalidCode; }
  bool roomFull() const { return snapshot_.roomFull; }
  // The optional tells a message apart from its absence: an empty message still gives hasError
  // true, while errorMessage yields an empty string either way.
  bool hasError() const { return snapshot_.errorMessage.has_value(); }
  QString errorMessage() const { return snapshot_.errorMessage.value_or(QString()); }
  // Limits use the same split as errors: hasLimit follows the optional, and limitMessage falls
  // back to an empty string.
  bool hasLimit() const { return snapshot_.limitMessage.has_value(); }
  QString limitMessage() const { return snapshot_.limitMessage.value_or(QString()); }

  // Each action does nothing until setActions has been given an adapter.
  Q_INVOKABLE void startHosting(const QString& roomId);
  Q_INVOKABLE void joinWithCode(const QString& code);
  Q_INVOKABLE void prepareKeyPair();
  Q_INVOKABLE void confirmSas();
  Q_INVOKABLE void abortPairing();
  Q_INVOKABLE void resetPairing();
  Q_INVOKABLE void clearPeerAborted();

  // Not owned and not deleted here; every action uses it while it is set, so it must stay valid
  // until it is replaced.
  void setActions(PairingActions* actions) { actions_ = actions; }
  void apply(const PairingSnapshot& next);
  // Called by the adapter when startHosting's attempt ends; false means no code came back.
  void reportHostingStarted(bool codeReturned) { Q_EMIT hostingFinished(codeReturned); }
  // Logs "Guest pairing result: " with the outcome, then tells the dialog.
  void reportJoined(bool joined);
  // The host received the guest's final confirmation.
  void reportConfirmation() { Q_EMIT confirmed(); }

 Q_SIGNALS:
  // The one notify signal for every property above, emitted only by apply.
  void changed();
  void hostingFinished(bool codeReturned);
  void joinFinished(bool joined);
  void confirmed();

 private:
  // Starts as a default PairingSnapshot, so until the first apply every flag reads false, every
  // text is empty and both countdowns are 0.
  PairingSnapshot snapshot_;
  PairingActions* actions_ = nullptr;
};

}  // namespace qm::ui
