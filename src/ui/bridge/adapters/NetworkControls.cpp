/*
 * Runs the window's network actions on the core loop. Each UI call goes through onLoop, which
 * drops it once the controls are gone, and then spawns a detached coroutine holding its own shared
 * pointers to the provider, Tor service or prompts. Running flows can therefore outlive the
 * controls. The prompts are shared, so the destructor only unmounts them.
 */
#include "bridge/adapters/NetworkControls.h"

#include <boost/asio/post.hpp>

#include "bridge/adapters/SnapshotPost.h"
#include "protection/Haptics.h"
#include "util/Spawn.h"

namespace qm::ui {
namespace asio = boost::asio;

std::shared_ptr<NetworkControls> NetworkControls::create(std::shared_ptr<NetworkProvider> provider,
                                                         std::shared_ptr<TorService> tor, NetworkStatus& target,
                                                         asio::any_io_executor loop) {
  // The constructor is private, hence the explicit new. A shared owner is required for
  // weak_from_this in onLoop.
  return std::shared_ptr<NetworkControls>(new NetworkControls(std::move(provider), std::move(tor), target, std::move(loop)));
}

NetworkControls::NetworkControls(std::shared_ptr<NetworkProvider> provider, std::shared_ptr<TorService> tor,
                                 NetworkStatus& target, asio::any_io_executor loop)
    : provider_(std::move(provider)),
      tor_(std::move(tor)),
      target_(target),
      loop_(loop),
      prompts_(std::make_shared<WindowNetworkPrompts>(target, loop)) {}

// Unmounting makes the network choice's prompt getter return null, while flows that still hold the
// prompts keep a valid object.
NetworkControls::~NetworkControls() { prompts_->unmount(); }

void NetworkControls::startNetworkChoice(NetworkChoiceSteps steps, Millis delay) {
  std::weak_ptr<WindowNetworkPrompts> weakPrompts = prompts_;
  // The getter is asked anew for each prompt, so after unmount the choice flow gets no window to
  // ask in.
  std::function<NetworkPrompts*()> current = [weakPrompts]() -> NetworkPrompts* {
    auto prompts = weakPrompts.lock();
    return prompts && prompts->mounted() ? prompts.get() : nullptr;
  };
  // This spawns directly without onLoop, so the call belongs on the loop. Values go in as
  // coroutine parameters rather than lambda captures, because parameters are copied into the frame
  // while captures die with the temporary lambda. keep pins the prompts for the flow's lifetime.
  spawnDetached(loop_,
                [](std::shared_ptr<NetworkProvider> provider, std::shared_ptr<WindowNetworkPrompts> keep,
                   std::function<NetworkPrompts*()> prompts, NetworkChoiceSteps choiceSteps,
                   Millis delay) -> asio::awaitable<void> {
                  co_await runNetworkChoice(*provider, std::move(prompts), std::move(choiceSteps), delay);
                }(provider_, prompts_, std::move(current), std::move(steps), delay),
                "Main: network choice");
}

void NetworkControls::toggleTor(bool wanted) {
  // The flow receives its own copies of provider and prompts, so it continues even if the controls
  // go away mid-switch.
  onLoop([wanted](NetworkControls& self) {
    spawnDetached(self.loop_,
                  [](std::shared_ptr<NetworkProvider> provider, std::shared_ptr<WindowNetworkPrompts> prompts,
                     bool on) -> asio::awaitable<void> { co_await qm::toggleTor(*provider, *prompts, on); }(
                      self.provider_, self.prompts_, wanted),
                  "NetworkProvider: Tor switch");
  });
}

void NetworkControls::toggleOfflineMode(bool wanted) {
  onLoop([wanted](NetworkControls& self) {
    spawnDetached(self.loop_,
                  [](std::shared_ptr<NetworkProvider> provider, std::shared_ptr<WindowNetworkPrompts> prompts,
                     bool on) -> asio::awaitable<void> { co_await qm::toggleOfflineMode(*provider, *prompts, on); }(
                      self.provider_, self.prompts_, wanted),
                  "NetworkProvider: offline switch");
  });
}

void NetworkControls::newCircuit() {
  onLoop([](NetworkControls& self) {
    // The haptic tick fires when the request reaches the loop, before the circuit is built.
    qm::hapticTick();
    NetworkStatus* target = &self.target_;
    spawnDetached(self.loop_,
                  [](std::shared_ptr<TorService> tor, NetworkStatus* status) -> asio::awaitable<void> {
                    // With no Tor service the wait is skipped, and the result of newCircuit is
                    // discarded either way.
                    if (tor) (void)co_await tor->newCircuit();
                    // The finish is reported whatever the outcome. status is a raw pointer, so
                    // NetworkStatus must outlive the flow.
                    postToUi(*status, [status] { status->reportCircuitFinished(); });
                  }(self.tor_, target),
                  "TorService: new circuit");
  });
}

void NetworkControls::answerPrompt(int promptId, int answer) {
  // Negative means no answer, positive means yes and zero means no. For example, -1 gives nullopt,
  // 0 gives false and 2 gives true.
  const std::optional<bool> value = answer < 0 ? std::nullopt : std::optional<bool>(answer > 0);
  onLoop([promptId, value](NetworkControls& self) { self.prompts_->answer(promptId, value); });
}

}  // namespace qm::ui
