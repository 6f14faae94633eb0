/*
 * Drives the user-facing network switches. The toggles stop on anything but an explicit yes,
 * record the choice through the provider while the screen is mounted or straight into the store
 * once it has gone, and then start or stop Tor. runNetworkChoice asks the first-run question after
 * a delay unless a choice is already stored.
 */
#include "network/NetworkSwitches.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qm {

namespace asio = boost::asio;

namespace {

// Through the provider while the screen is there; straight into the store once it has gone.
asio::awaitable<void> recordChoice(NetworkProvider& provider, NetworkPrompts& prompts, bool useTor) {
  if (prompts.mounted()) {
    co_await provider.setTorEnabled(useTor);
  } else {
    co_await provider.settings().saveNetworkChoice(useTor);
  }
}

}  // namespace

asio::awaitable<void> toggleOfflineMode(NetworkProvider& provider, NetworkPrompts& prompts, bool wanted) {
  auto keep = provider.shared_from_this();
  prompts.hapticTick();
  const std::optional<bool> answer = co_await prompts.confirmOfflineMode(wanted);
  // A dismissed dialog (nullopt) counts as no.
  if (answer != true) co_return;
  co_await provider.setOfflineMode(wanted);
}

asio::awaitable<void> toggleTor(NetworkProvider& provider, NetworkPrompts& prompts, bool wanted) {
  auto keep = provider.shared_from_this();
  prompts.hapticTick();
  if (wanted) {
    const std::optional<bool> answer = co_await prompts.askNetworkChoice();
    if (answer != true) co_return;
    co_await recordChoice(provider, prompts, true);
    const bool started = co_await provider.tor().start();
    if (!started && prompts.mounted()) {
      const std::string& lastError = provider.tor().status().snapshot().lastError;
      // Shown only while the screen is still there; an empty last error falls back to the fixed
      // notice.
      prompts.showErrorNotice(lastError.empty() ? std::string(kTorStartFailedNotice) : lastError);
    }
    co_return;
  }
  const std::optional<bool> answer = co_await prompts.confirmTorOff();
  if (answer != true) co_return;
  // The choice is recorded before Tor stops.
  co_await recordChoice(provider, prompts, false);
  co_await provider.tor().stop();
}

asio::awaitable<void> runNetworkChoice(NetworkProvider& provider, std::function<NetworkPrompts*()> currentPrompts,
                                       NetworkChoiceSteps steps, Millis delay) {
  auto keep = provider.shared_from_this();
  const bool alreadyChosen = co_await provider.settings().isTorChoiceMade();
  if (alreadyChosen) co_return;
  asio::steady_timer pause(co_await asio::this_coro::executor, delay);
  co_await pause.async_wait(asio::use_awaitable);
  // The prompts are looked up after the pause because the screen may have changed; if there are
  // none, nothing is recorded.
  NetworkPrompts* prompts = currentPrompts ? currentPrompts() : nullptr;
  if (prompts == nullptr) co_return;

  const std::optional<bool> answer = co_await prompts->askNetworkChoice();
  // Here a dismissal records direct rather than leaving the question open.
  const bool useTor = answer == true;
  co_await recordChoice(provider, *prompts, useTor);
  if (useTor) {
    // A failed start leaves the gate fail-closed; the settings screen shows why.
    (void)co_await provider.tor().start();
  } else {
    // recordChoice only writes the store when the screen has gone, so the direct gate is installed
    // here in either case.
    provider.gate().install(0);
  }
  if (steps.ensureRelaySession) co_await steps.ensureRelaySession();
  // afterChoice runs only while the screen remains, whereas ensureRelaySession runs regardless.
  if (prompts->mounted() && steps.afterChoice) co_await steps.afterChoice();
}

}  // namespace qm
