// Carries out the window's network actions on the core loop: the Tor and offline switches
// (through the shared switch flows, asking in this window), a new Tor circuit, and the
// first-start network choice. Lives on the core loop; create it with create() and destroy it
// there. Its actions are called on the UI thread and post themselves onto the loop.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "bridge/NetworkActions.h"
#include "bridge/adapters/LoopPost.h"
#include "bridge/adapters/WindowNetworkPrompts.h"
#include "network/NetworkProvider.h"
#include "network/NetworkSwitches.h"
#include "network/tor/TorService.h"

namespace qm::ui {

class NetworkControls final : public NetworkActions, public std::enable_shared_from_this<NetworkControls> {
 public:
  // `tor` may be null (no Tor service): a new circuit then only reports that it finished.
  static std::shared_ptr<NetworkControls> create(std::shared_ptr<NetworkProvider> provider,
                                                 std::shared_ptr<TorService> tor, NetworkStatus& target,
                                                 boost::asio::any_io_executor loop);
  ~NetworkControls() override;

  // Asks the first-start network question unless a choice is stored (on the core loop).
  void startNetworkChoice(NetworkChoiceSteps steps, Millis delay);

  void toggleTor(bool wanted) override;
  void toggleOfflineMode(bool wanted) override;
  void newCircuit() override;
  void answerPrompt(int promptId, int answer) override;

 private:
  NetworkControls(std::shared_ptr<NetworkProvider> provider, std::shared_ptr<TorService> tor, NetworkStatus& target,
                  boost::asio::any_io_executor loop);

  // Runs `fn` on the loop while this object still exists there.
  template <class Fn>
  void onLoop(Fn fn) {
    postWhileAlive(loop_, weak_from_this(), std::move(fn));
  }

  std::shared_ptr<NetworkProvider> provider_;
  std::shared_ptr<TorService> tor_;
  NetworkStatus& target_;
  boost::asio::any_io_executor loop_;
  // Shared with the flows that wait on its answers, which may outlive these controls.
  std::shared_ptr<WindowNetworkPrompts> prompts_;
};

}  // namespace qm::ui
