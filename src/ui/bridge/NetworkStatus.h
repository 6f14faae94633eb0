// The network state for the screens: offline mode, connectivity, whether relay actions are
// blocked, the Tor state and exit address, and the network actions with the questions they ask.
// `changeReported` fires when the holder has notified since the last snapshot (the chat screen
// leaves on it); snapshots that only catch up report nothing. Lives on the UI thread.
#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "bridge/NetworkActions.h"
#include "bridge/NetworkSnapshot.h"

namespace qm::ui {

class NetworkStatus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Part of the bridge.")
  Q_PROPERTY(bool offlineMode READ offlineMode NOTIFY changed)
  Q_PROPERTY(bool noConnectivity READ noConnectivity NOTIFY changed)
  Q_PROPERTY(bool blocked READ blocked NOTIFY changed)
  Q_PROPERTY(QString torState READ torState NOTIFY changed)
  Q_PROPERTY(int torProgress READ torProgress NOTIFY changed)
  // Tor is starting or has failed: the network notice then asks to wait for Tor.
  Q_PROPERTY(bool torConnecting READ torConnecting NOTIFY changed)
  Q_PROPERTY(QString exitIp READ exitIp NOTIFY changed)
  Q_PROPERTY(bool torWanted READ torWanted NOTIFY changed)

 public:
  using QObject::QObject;

  // The questions the network actions ask, as promptRequested names them.
  static constexpr const char* kAskNetworkChoice = "networkChoice";
  static constexpr const char* kConfirmTorOff = "torOff";
  static constexpr const char* kConfirmOfflineMode = "offlineMode";

  bool offlineMode() const { return snapshot_.offlineMode; }
  bool noConnectivity() const { return snapshot_.noConnectivity; }
  bool blocked() const { return snapshot_.blocked; }
  QString torState() const;
  int torProgress() const { return snapshot_.torProgress; }
  bool torConnecting() const {
    return snapshot_.torState == TorState::starting || snapshot_.torState == TorState::error;
  }
  QString exitIp() const { return snapshot_.exitIp; }
  bool torWanted() const { return snapshot_.torWanted; }

  Q_INVOKABLE void toggleTor(bool wanted) {
    if (actions_) actions_->toggleTor(wanted);
  }
  Q_INVOKABLE void toggleOfflineMode(bool wanted) {
    if (actions_) actions_->toggleOfflineMode(wanted);
  }
  Q_INVOKABLE void newCircuit() {
    if (actions_) actions_->newCircuit();
  }
  // Answers the question shown last: 1 yes, 0 no, -1 dismissed.
  Q_INVOKABLE void answerPrompt(int answer);
  // The unanswered question as {kind, wanted}, empty when there is none: for a part of the
  // window made after it was asked (the window makes its routes after its first frame).
  Q_INVOKABLE QVariantMap pendingPrompt() const;

  void setActions(NetworkActions* actions) { actions_ = actions; }
  void apply(const NetworkSnapshot& next);
  // A question to show; it replaces any earlier one, which then counts as dismissed.
  void reportPrompt(int promptId, const QString& kind, bool wanted);
  void reportErrorNotice(const QString& text) { Q_EMIT errorNotice(text); }
  void reportCircuitFinished() { Q_EMIT circuitFinished(); }

 Q_SIGNALS:
  void changed();
  void changeReported();
  // `kind` is one of the k... names above; `wanted` is the offline switch's new position.
  void promptRequested(const QString& kind, bool wanted);
  // A transient error notice (the failed Tor start).
  void errorNotice(const QString& text);
  void circuitFinished();

 private:
  NetworkSnapshot snapshot_;
  NetworkActions* actions_ = nullptr;
  int promptId_ = 0;  // the unanswered question's, 0 when there is none
  QString promptKind_;
  bool promptWanted_ = false;
};

}  // namespace qm::ui
