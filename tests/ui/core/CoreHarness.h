// A real installation behind the window for screen tests: the desktop core on a temporary
// profile (vault folder, app-data folder with its file-backed secure store), with shortened
// timings, cheap PIN hashes, a relay address on a loopback listener that only counts
// connections (or, after useRelayFromEnvironment(), the relay the environment names), an exit
// hook that records the code instead of ending the process, and a counter of haptic signals.
// Restarting keeps the profile, as a second start of the process would. It also reaches into the
// running installation's holders where a test must seed or read the vault. UI thread.
#pragma once

#include <atomic>
#include <memory>

#include <QObject>
#include <QTemporaryDir>
#include <QVariantMap>

#include "app/DesktopCore.h"
#include "bridge/Bridge.h"
#include "network/TorStatus.h"
#include "support/network/LoopbackAcceptor.h"

namespace qm::ui::test {

class CoreHarness : public QObject {
  Q_OBJECT
  Q_PROPERTY(qm::ui::Bridge* bridge READ bridge NOTIFY restarted)
  Q_PROPERTY(int exitCode READ exitCode NOTIFY exited)
  Q_PROPERTY(int errorBuzzes READ errorBuzzes)
  Q_PROPERTY(int relayConnections READ relayConnections)

 public:
  explicit CoreHarness(QObject* parent = nullptr);
  ~CoreHarness() override;

  // From now on, harnesses leave QUILLMERE_RELAY_URL as it is (a real relay started for the
  // whole test) instead of pointing it at their own listener.
  static void useRelayFromEnvironment() { relayFromEnvironment_ = true; }

  Bridge* bridge() { return bridge_.get(); }
  // -1 until the installation asked to end the process.
  int exitCode() const { return exitCode_; }
  int errorBuzzes() const { return errorBuzzes_->load(); }
  int relayConnections() const { return static_cast<int>(relay_.accepted()); }

  // Writes `values` into the profile's secure store, then starts the installation.
  Q_INVOKABLE void start(const QVariantMap& values = {});
  // Ends the installation (as the process would end) and starts it again on the same profile.
  Q_INVOKABLE void restart();
  Q_INVOKABLE void stop();
  // The first-start network question, as main() asks it once the window exists.
  Q_INVOKABLE void startNetworkChoice();
  // "vault" (the vault folder), "appData" (the app-data folder) or "store" (the secure store file).
  Q_INVOKABLE bool exists(const QString& what) const;
  // Writes the Tor state the gate and the network holder follow, as the Tor service would.
  Q_INVOKABLE void setTor(const QString& state, int progress, const QString& exitIp = {});

  // Stores `count` published relay rooms (waiting for a peer) straight into the vault, as many
  // earlier sessions would have left them, and reloads the room list. Returns how many rooms the
  // registry lists afterwards.
  Q_INVOKABLE int addRelayRooms(int count);
  // The texts of the room's stored entries, newest first, opened with the room's key.
  Q_INVOKABLE QStringList vaultTexts(const QString& roomId);
  // Sends `count` messages ("<text> 1", "<text> 2", ...) to the room through the timeline
  // holder, the call the composer ends in, waiting for each to be accepted. Returns how many
  // were accepted.
  Q_INVOKABLE int sendMessages(const QString& roomId, const QString& text, int count);
  // Turns offline mode on or off through the network holder, as the settings switch does once
  // the user has confirmed.
  Q_INVOKABLE void setOfflineMode(bool enabled);

 Q_SIGNALS:
  void restarted();
  void exited();

 private:
  void launch();

  static inline bool relayFromEnvironment_ = false;

  QTemporaryDir profile_;
  qm::test::LoopbackAcceptor relay_;
  std::shared_ptr<std::atomic<int>> errorBuzzes_ = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<DesktopCore> core_;
  std::shared_ptr<TorStatus> tor_;
  int exitCode_ = -1;
};

}  // namespace qm::ui::test
