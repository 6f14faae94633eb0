/*
 * Keeps the screens' network flags and installs gates as offline mode and the Tor choice change.
 * create() hooks the Tor status and spawns initialize(), which installs a gate, checks
 * connectivity and subscribes so that each change runs apply(). apply() sets noConnectivity_ and
 * starts or stops the outage count. The count ends when connectivity returns, when
 * outageGeneration_ moves on, or when the notice is reached and connectivityLost_ publishes.
 */
#include "network/NetworkProvider.h"

#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/Log.h"
#include "util/Spawn.h"

namespace qm {

namespace asio = boost::asio;

namespace {
const Logger kNetworkProviderLog{"NetworkProvider: "};
}

std::shared_ptr<NetworkProvider> NetworkProvider::create(Setup setup) {
  std::shared_ptr<NetworkProvider> provider(new NetworkProvider(std::move(setup)));
  NetworkProvider* raw = provider.get();
  // A raw pointer rather than a shared_ptr, so the registration held by the provider does not keep
  // the provider alive.
  provider->torListener_ = ListenerRegistration(provider->tor_->status(), [raw] { raw->notify(); });
  // The shared_ptr is passed as a parameter, which the coroutine frame keeps, unlike a lambda
  // capture; the other spawned lambdas follow the same pattern.
  spawnDetached(provider->executor_, [](std::shared_ptr<NetworkProvider> self) -> asio::awaitable<void> {
    co_await self->initialize();
  }(provider), "NetworkProvider: initialisation");
  return provider;
}

NetworkProvider::NetworkProvider(Setup setup)
    : executor_(setup.executor),
      settings_(std::move(setup.secureStore), setup.timings),
      gate_(std::move(setup.gate)),
      tor_(std::move(setup.tor)),
      connectivity_(std::move(setup.connectivity)),
      timings_(setup.timings),
      connectivityLost_(setup.executor) {}

bool NetworkProvider::isNetworkBlocked() const {
  if (offlineMode_ || noConnectivity_) return true;
  const TorState state = tor_->status().state();
  return state == TorState::starting || state == TorState::error;
}

Subscription NetworkProvider::onConnectivityLost(std::function<void()> listener) {
  return connectivityLost_.subscribe([listener = std::move(listener)](const bool&) { listener(); });
}

void NetworkProvider::installForTor() { gate_->install(tor_->status().socksPort()); }

asio::awaitable<void> NetworkProvider::initialize() {
  offlineMode_ = co_await settings_.isOfflineModeEnabled();
  // The gate is installed before the connectivity check so that attempts made meanwhile already
  // meet a gate.
  if (offlineMode_ || tor_->status().state() == TorState::disabled) {
    gate_->install(0);
  } else {
    installForTor();
  }
  std::optional<Connectivity> first;
  try {
    first = co_await connectivity_->check();
  } catch (const ConnectivityUnknown& e) {
    // Unknown is not "no connection": the screens stay usable and the next change the system
    // reports is applied as usual.
    kNetworkProviderLog(std::string(e.what()) + "; assuming a connection until the system reports otherwise");
  }
  // Weak so that the monitor's callback does not keep the provider alive; a report arriving after
  // destruction is dropped.
  std::weak_ptr<NetworkProvider> weak = weak_from_this();
  connectivitySubscription_ = connectivity_->subscribe([weak](const Connectivity& value) {
    auto self = weak.lock();
    if (!self) return;
    spawnDetached(self->executor_, [](std::shared_ptr<NetworkProvider> provider, Connectivity v) -> asio::awaitable<void> {
      co_await provider->apply(std::move(v));
    }(self, value), "NetworkProvider: connectivity change");
  });
  // Subscribing before applying the first value means a change reported meanwhile is also applied,
  // and latestReport_ lets the newer value win.
  if (first) co_await apply(std::move(*first));
  // Set even when the check failed, in which case noConnectivity_ stays false.
  initialized_ = true;
  notify();
}

asio::awaitable<void> NetworkProvider::apply(Connectivity value) {
  auto self = shared_from_this();
  const std::uint64_t report = ++latestReport_;
  const bool offline = !hasConnectivity(value);
  if (!offline) {
    const TorState state = tor_->status().state();
    // Returning connectivity retries Tor when it was starting or had failed; the result is
    // ignored.
    if (state == TorState::starting || state == TorState::error) {
      (void)co_await tor_->start();
    }
    // While Tor was starting a newer report may have been applied; this one is stale then and
    // must not overwrite it.
    if (report != latestReport_) co_return;
  }
  noConnectivity_ = offline;
  if (offline) {
    startOutageTimer();
  } else {
    stopOutageTimer();
    secondsWithoutConnectivity_ = 0;
  }
  notify();
}

void NetworkProvider::startOutageTimer() {
  stopOutageTimer();
  secondsWithoutConnectivity_ = 0;
  // The counter takes the generation just bumped by stopOutageTimer(); any later bump makes it
  // exit at its next tick.
  spawnDetached(executor_, countOutage(shared_from_this(), outageGeneration_), "NetworkProvider: outage timer");
}

void NetworkProvider::stopOutageTimer() { ++outageGeneration_; }

asio::awaitable<void> NetworkProvider::countOutage(std::shared_ptr<NetworkProvider> self, std::uint64_t generation) {
  const auto tick = self->timings_.outageTick;
  // Example: a 10 s notice and a 1 s tick give 10 ticks, and a tick longer than the notice still
  // gives 1.
  const auto ticksToNotice = std::max<std::int64_t>(1, self->timings_.outageNotice / tick);
  asio::steady_timer timer(self->executor_);
  // Each wake is scheduled from the previous target rather than from now, so late wakes do not
  // stretch the count.
  auto next = std::chrono::steady_clock::now() + tick;
  for (;;) {
    timer.expires_at(next);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec || generation != self->outageGeneration_) co_return;
    if (!self->noConnectivity_) {
      self->stopOutageTimer();
      co_return;
    }
    ++self->secondsWithoutConnectivity_;
    if (self->secondsWithoutConnectivity_ >= ticksToNotice) {
      self->stopOutageTimer();
      // Published after stopping, so it fires once per outage.
      self->connectivityLost_.publish(true);
      co_return;
    }
    next += tick;
  }
}

asio::awaitable<void> NetworkProvider::setOfflineMode(bool enabled) {
  auto self = shared_from_this();
  // Set before the store write is awaited, so isNetworkBlocked() reflects it at once.
  offlineMode_ = enabled;
  co_await settings_.setOfflineModeEnabled(enabled);
  if (enabled) {
    co_await tor_->stop();
    gate_->install(0);
    notify();
    co_return;
  }
  const bool torWanted = co_await settings_.isTorEnabled();
  if (torWanted) {
    installForTor();
    // Not awaited: the gate on the Tor port is already installed, and the start result is ignored.
    spawnDetached(executor_, [](std::shared_ptr<TorControl> tor) -> asio::awaitable<void> {
      (void)co_await tor->start();
    }(tor_), "NetworkProvider: Tor start");
    notify();
    co_return;
  }
  gate_->install(0);
  notify();
}

asio::awaitable<void> NetworkProvider::setTorEnabled(bool enabled) {
  auto self = shared_from_this();
  offlineMode_ = false;
  co_await settings_.saveNetworkChoice(enabled);
  if (enabled) {
    installForTor();
  } else {
    gate_->install(0);
  }
  notify();
}

}  // namespace qm
