// The user's network mode changes: the offline switch, the Tor switch and the first-run network
// choice, each asking through NetworkPrompts and recording through the NetworkProvider. On the
// core loop.
#pragma once

#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "network/NetworkPrompts.h"
#include "network/NetworkProvider.h"

namespace qm {

inline constexpr std::string_view kTorStartFailedNotice =
    "Failed to start embedded Tor engine. Please check your network connection.";

// Tick, confirm, and only on yes setOfflineMode(wanted).
boost::asio::awaitable<void> toggleOfflineMode(NetworkProvider& provider, NetworkPrompts& prompts, bool wanted);

// On: tick, ask the network choice; only on Tor record it and start Tor, showing the Tor
// service's last error (or the fixed notice) when the start fails and the screen is still there.
// Off: tick, confirm; only on yes record direct and stop Tor.
boost::asio::awaitable<void> toggleTor(NetworkProvider& provider, NetworkPrompts& prompts, bool wanted);

// What the first-run choice runs after recording the answer; either may be empty.
struct NetworkChoiceSteps {
  // Make sure the relay client is initialised and holds a session.
  std::function<boost::asio::awaitable<void>()> ensureRelaySession;
  // The container's post-choice step, run only while the screen is still there.
  std::function<boost::asio::awaitable<void>()> afterChoice;
};

// Does nothing when a choice is stored. Otherwise waits the choice delay, takes the current
// prompts (nothing is asked when there are none: the question comes again at the next start),
// asks, records the answer (Tor only on an explicit yes), starts Tor or installs a direct gate,
// then runs the steps.
boost::asio::awaitable<void> runNetworkChoice(NetworkProvider& provider, std::function<NetworkPrompts*()> currentPrompts,
                                              NetworkChoiceSteps steps, Millis delay);

}  // namespace qm
