#include "util/PeriodicTimer.h"

namespace qm {

struct PeriodicTimer::State {
  State(boost::asio::any_io_executor ex, std::chrono::steady_clock::duration every, std::function<void()> fn)
      : timer(ex), interval(every), tick(std::move(fn)) {}
  boost::asio::steady_timer timer;
  std::chrono::steady_clock::duration interval;
  std::function<void()> tick;
  bool stopped = false;
};

PeriodicTimer::PeriodicTimer(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

PeriodicTimer::~PeriodicTimer() { stop(); }

void PeriodicTimer::start(std::chrono::steady_clock::duration interval, std::function<void()> tick) {
  stop();
  state_ = std::make_shared<State>(executor_, interval, std::move(tick));
  arm(state_);
}

void PeriodicTimer::arm(const std::shared_ptr<State>& state) {
  state->timer.expires_after(state->interval);
  state->timer.async_wait([state](boost::system::error_code ec) {
    if (ec || state->stopped) return;
    state->tick();
    // The tick may have stopped or restarted the timer; only a still-current schedule goes on.
    if (!state->stopped) arm(state);
  });
}

void PeriodicTimer::stop() {
  if (!state_) return;
  state_->stopped = true;
  state_->timer.cancel();
  state_.reset();
}

struct OneShotTimer::Pending {
  Pending(boost::asio::any_io_executor ex, std::chrono::steady_clock::duration delay, std::function<void()> fn)
      : timer(ex, delay), fire(std::move(fn)) {}
  boost::asio::steady_timer timer;
  std::function<void()> fire;
  bool done = false;  // fired or cancelled
};

OneShotTimer::OneShotTimer(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

OneShotTimer::~OneShotTimer() { cancel(); }

void OneShotTimer::arm(std::chrono::steady_clock::duration delay, std::function<void()> fire) {
  cancel();
  auto pending = std::make_shared<Pending>(executor_, delay, std::move(fire));
  pending_ = pending;
  // The handler holds only the pending state, never `this`: a cancelled timer (even one whose
  // expiry was already queued) does nothing, whether or not its owner still exists.
  pending->timer.async_wait([pending](boost::system::error_code ec) {
    if (ec || pending->done) return;
    pending->done = true;
    auto callback = std::move(pending->fire);
    callback();
  });
}

void OneShotTimer::cancel() {
  if (!pending_) return;
  pending_->done = true;
  pending_->timer.cancel();
  pending_.reset();
}

bool OneShotTimer::armed() const { return pending_ && !pending_->done; }

}  // namespace qm
