// The network state for the screens: offline mode, connectivity, whether relay actions are
// blocked and the Tor state. `changeReported` fires when the holder has notified since the last
// snapshot (the chat screen leaves on it); snapshots that only catch up report nothing. Lives on
// the UI thread.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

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

 public:
  using QObject::QObject;

  bool offlineMode() const { return snapshot_.offlineMode; }
  bool noConnectivity() const { return snapshot_.noConnectivity; }
  bool blocked() const { return snapshot_.blocked; }
  QString torState() const;
  int torProgress() const { return snapshot_.torProgress; }
  bool torConnecting() const {
    return snapshot_.torState == TorState::starting || snapshot_.torState == TorState::error;
  }

  void apply(const NetworkSnapshot& next);

 Q_SIGNALS:
  void changed();
  void changeReported();

 private:
  NetworkSnapshot snapshot_;
};

}  // namespace qm::ui
