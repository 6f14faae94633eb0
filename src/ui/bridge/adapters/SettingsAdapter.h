// Feeds SettingsState from the settings holder and carries out its actions: the lock screen and
// the PIN dialog that is open (both the core's own screen state), the idle lock and the settings
// wipes with their progress. Posts a snapshot now and after every change of any of them. Lives
// on the core loop; create it with create() and destroy it there. Its actions are called on the
// UI thread and post themselves onto the loop.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "bridge/SettingsActions.h"
#include "bridge/SettingsState.h"
#include "bridge/adapters/LoopPost.h"
#include "bridge/adapters/SnapshotPost.h"
#include "protection/LockScreen.h"
#include "protection/PinDialogs.h"
#include "protection/PowerWipe.h"
#include "protection/SettingsProvider.h"

namespace qm::ui {

class SettingsAdapter final : public SettingsActions, public std::enable_shared_from_this<SettingsAdapter> {
 public:
  // `wipe` runs the settings wipes; it may be null where no wipe is wanted (then nothing runs).
  static std::shared_ptr<SettingsAdapter> create(std::shared_ptr<SettingsProvider> settings,
                                                 std::shared_ptr<PowerWipe> wipe, SettingsState& target,
                                                 boost::asio::any_io_executor loop);

  // SettingsActions (UI thread).
  void lockDigit(int digit) override;
  void lockBackspace() override;
  void openPinDialog(bool plus, bool disable) override;
  void pinDigit(int digit) override;
  void pinBackspace() override;
  void cancelPinDialog() override;
  void setAutoLockMinutes(int minutes) override;
  void lockForIdle() override;
  void powerWipe(bool includeServer) override;
  void hapticTick() override;
  void hapticError() override;

 private:
  struct WipeState {
    bool running = false;
    bool plus = false;
    double progress = 0;
  };

  SettingsAdapter(std::shared_ptr<SettingsProvider> settings, std::shared_ptr<PowerWipe> wipe, SettingsState& target,
                  boost::asio::any_io_executor loop);
  // Runs `fn` on the loop while this object still exists there.
  template <class Fn>
  void onLoop(Fn fn) {
    postWhileAlive(loop_, weak_from_this(), std::move(fn));
  }
  void publish();
  void dropClosedDialog();
  // A lock that starts again (the idle lock) starts with an empty pad.
  void followLock();

  std::shared_ptr<SettingsProvider> settings_;
  std::shared_ptr<PowerWipe> wipe_;
  boost::asio::any_io_executor loop_;
  SnapshotPost<SettingsSnapshot> post_;
  std::shared_ptr<LockScreen> lockScreen_;
  // The open PIN dialog; a digit still being checked keeps its own reference.
  std::shared_ptr<PinDialog> dialog_;
  WipeState wipeState_;
  bool wasLocked_ = false;
  ListenerRegistration settingsListener_;
  ListenerRegistration lockListener_;
  ListenerRegistration dialogListener_;
};

}  // namespace qm::ui
