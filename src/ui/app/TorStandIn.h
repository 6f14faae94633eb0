// The Tor control the network state holder uses until the desktop start-up owns the Tor
// service: it reports the process's Tor state (which then stays disabled) and cannot start a
// client, so choosing Tor leaves the gate fail-closed instead of silently going direct.
// Lives on the core loop.
#pragma once

#include <memory>

#include "network/TorControl.h"

namespace qm::ui {

class TorStandIn final : public TorControl {
 public:
  explicit TorStandIn(std::shared_ptr<TorStatus> status) : status_(std::move(status)) {}

  TorStatus& status() override { return *status_; }
  boost::asio::awaitable<bool> start() override { co_return false; }
  boost::asio::awaitable<void> stop() override { co_return; }

 private:
  std::shared_ptr<TorStatus> status_;
};

}  // namespace qm::ui
