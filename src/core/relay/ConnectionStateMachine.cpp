/*
 * request drops repeats and cancels any pending delayed change. It then applies connecting or
 * connected at once, or arms the one-shot timer for error and disconnected. apply alone updates
 * state_ and publishes.
 */
#include "relay/ConnectionStateMachine.h"

namespace qm {

ConnectionStateMachine::ConnectionStateMachine(boost::asio::any_io_executor executor,
                                               std::chrono::milliseconds settleDelay)
    : settleDelay_(settleDelay), changes_(executor), delayed_(executor) {}

void ConnectionStateMachine::request(SyncConnectionState next) {
  if (next == state_) return;
  delayed_.cancel();
  if (next == SyncConnectionState::error || next == SyncConnectionState::disconnected) {
    // If connected arrives within the delay, this change is cancelled and nothing is published.
    delayed_.arm(settleDelay_, [this, next] { apply(next); });
  } else {
    apply(next);
  }
}

void ConnectionStateMachine::apply(SyncConnectionState next) {
  state_ = next;
  changes_.publish(next);
}

}  // namespace qm
