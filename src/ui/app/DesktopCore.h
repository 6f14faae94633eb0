// The core side of the desktop application: the core loop's thread, the started installation,
// the state holders the window reads and the adapters that feed the bridge from them. Made and
// destroyed on the UI thread; everything core-side is created, used and destroyed on the loop,
// and the UI reaches it only through the bridge.
#pragma once

#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/AppEnvironment.h"
#include "protection/PinSecret.h"
#include "bridge/Bridge.h"
#include "util/CoreLoop.h"

namespace qm {
class StateHolders;
}

namespace qm::ui {

struct DesktopCoreOptions {
  // Builds the installation's environment on the core loop; the process's own by default
  // (tests give a temporary profile and their own exit hook).
  std::function<AppEnvironment(boost::asio::any_io_executor)> environment;
  // The cost of new PIN hashes; tests lower it.
  unsigned pinHashIterations = kPinHashIterations;
};

class DesktopCore {
 public:
  using Options = DesktopCoreOptions;

  explicit DesktopCore(Bridge& bridge, Options options = {});
  // Detaches the bridge's actions, ends the installation, destroys the core side on the loop
  // and halts the loop in that same turn; the halted loop is never destroyed (see the .cpp).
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
  // Once the window exists: asks the first-start network question unless a choice is stored.
  void startNetworkChoice();
  // Runs `fn` on the core loop and waits for it (tests reach process-wide core objects so).
  void callOnLoop(const std::function<void()>& fn) { loop_->call(fn); }
  // Runs `op` on the core loop with the started installation's state holders and waits for it;
  // does nothing before start(). Tests seed the vault and read it back through them.
  void runWithHolders(const std::function<boost::asio::awaitable<void>(StateHolders&)>& op);

 private:
  struct CoreSide;
  static boost::asio::awaitable<std::unique_ptr<CoreSide>> startCoreSide(boost::asio::any_io_executor loop,
                                                                        Bridge& bridge, Options options);

  Bridge& bridge_;
  Options options_;
  std::unique_ptr<CoreLoop> loop_ = std::make_unique<CoreLoop>();
  std::unique_ptr<CoreSide> core_;
  bool startsLocked_ = false;
};

}  // namespace qm::ui
