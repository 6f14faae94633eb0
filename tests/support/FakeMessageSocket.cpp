/*
 * Backs the fake socket with the Shared state the test also holds: read() pops the inbox or parks
 * on the wake timer, write() appends to sent, and close(), deliver() and fail() cancel that timer
 * so a parked read wakes and checks again.
 */
#include "support/FakeMessageSocket.h"

#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qm::test {

boost::asio::awaitable<std::string> FakeMessageSocket::read() {
  for (;;) {
    if (shared_->failed || shared_->closed) throw std::runtime_error("connection closed");
    if (!shared_->inbox.empty()) {
      std::string text = std::move(shared_->inbox.front());
      shared_->inbox.pop_front();
      co_return text;
    }
    // The timer never expires on its own, and as_tuple turns the cancel into a result instead of
    // an exception, so the loop goes round and rechecks the flags and the inbox.
    shared_->wake.expires_at(std::chrono::steady_clock::time_point::max());
    co_await shared_->wake.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
}

boost::asio::awaitable<void> FakeMessageSocket::write(std::string text) {
  if (shared_->failed || shared_->closed) throw std::runtime_error("connection closed");
  shared_->sent.push_back(std::move(text));
  co_return;
}

boost::asio::awaitable<void> FakeMessageSocket::close() {
  shared_->closed = true;
  shared_->wake.cancel();
  co_return;
}

void FakeMessageSocket::deliver(Shared& shared, std::string text) {
  shared.inbox.push_back(std::move(text));
  shared.wake.cancel();
}

void FakeMessageSocket::fail(Shared& shared) {
  shared.failed = true;
  shared.wake.cancel();
}

}  // namespace qm::test
