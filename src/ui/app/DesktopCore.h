// The core side of the desktop application: the core loop's thread, the started installation,
// the state holders the window reads and the adapters that feed the bridge from them. Made and
// destroyed on the UI thread; everything core-side is created, used and destroyed on the loop,
// and the UI reaches it only through the bridge.
#pragma once

#include <memory>

#include "bridge/Bridge.h"
#include "util/CoreLoop.h"

namespace qm::ui {

class DesktopCore {
 public:
  explicit DesktopCore(Bridge& bridge);
  // Detaches the bridge's actions, destroys the core side on the loop, then stops the loop.
  ~DesktopCore();
  DesktopCore(const DesktopCore&) = delete;
  DesktopCore& operator=(const DesktopCore&) = delete;

  // Runs the start-up sequence up to the window: platform, network gate, relay client and its
  // sign-in, the PIN lock flag, the service container and the state holders in their order.
  // Blocks the calling (UI) thread until then; the container keeps initialising in the
  // background. Throws what start-up throws.
  void start();
  // The "qm_passlock_enabled" flag read during start().
  bool startsLocked() const { return startsLocked_; }

 private:
  struct CoreSide;
  static boost::asio::awaitable<std::unique_ptr<CoreSide>> startCoreSide(boost::asio::any_io_executor loop,
                                                                        Bridge& bridge);

  Bridge& bridge_;
  CoreLoop loop_;
  std::unique_ptr<CoreSide> core_;
  bool startsLocked_ = false;
};

}  // namespace qm::ui
