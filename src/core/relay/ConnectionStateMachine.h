// Holds the channel's SyncConnectionState and publishes every applied change. `error` and
// `disconnected` are applied only after a short settle delay, so a channel that recovers at once
// does not flash an error; `connecting` and `connected` apply at once and cancel a pending
// change. Lives on the core loop.
#pragma once

#include <chrono>

#include <boost/asio/any_io_executor.hpp>

#include "relay/SyncConnectionState.h"
#include "util/Feed.h"
#include "util/PeriodicTimer.h"

namespace qm {

class ConnectionStateMachine {
 public:
  ConnectionStateMachine(boost::asio::any_io_executor executor, std::chrono::milliseconds settleDelay);

  SyncConnectionState state() const { return state_; }
  Feed<SyncConnectionState>& changes() { return changes_; }

  // A request equal to the current state does nothing (a pending delayed change stays armed).
  void request(SyncConnectionState next);

 private:
  void apply(SyncConnectionState next);

  std::chrono::milliseconds settleDelay_;
  SyncConnectionState state_ = SyncConnectionState::disconnected;
  Feed<SyncConnectionState> changes_;
  OneShotTimer delayed_;
};

}  // namespace qm
