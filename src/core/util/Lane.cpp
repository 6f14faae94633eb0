#include "util/Lane.h"

#include <algorithm>

#include <boost/asio/error.hpp>

namespace qm {

boost::asio::awaitable<void> Lane::acquire(bool& holding) {
  namespace asio = boost::asio;
  if (!busy_) {
    busy_ = true;
    holding = true;
    co_return;
  }
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  waiters_.push_back(waiter);
  co_await waiter->wake.async_wait(asio::as_tuple(asio::use_awaitable));
  if (waiter->granted) {
    holding = true;
    co_return;
  }
  // Cancelled while queued: give up the place without ever having held the lane.
  std::erase(waiters_, waiter);
  throw boost::system::system_error(asio::error::operation_aborted);
}

void Lane::leave(bool holding) {
  --depth_;
  if (!holding) return;
  if (waiters_.empty()) {
    busy_ = false;
    return;
  }
  // Hand the lane straight to the next waiter so that no newcomer can overtake it.
  auto next = std::move(waiters_.front());
  waiters_.pop_front();
  next->granted = true;
  next->wake.cancel();
}

}  // namespace qm
