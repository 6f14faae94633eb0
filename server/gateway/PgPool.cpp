/*
 * Lends connections through Leases whose destructors call giveBack. open_ counts connections that
 * are idle, leased or being opened, and acquire opens a new one only while open_ is below size_.
 * Otherwise the caller waits as a Waiter whose timer expires after acquireLimit_. giveBack wakes
 * it early by cancelling that timer, either with a connection in handed or with a slot flag that
 * lets it open its own. A healthy returned connection goes to the first waiter, or else into
 * idle_.
 */
#include "PgPool.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qm::gateway {

namespace asio = boost::asio;

PgPool::PgPool(asio::any_io_executor executor, std::string conninfo, std::size_t size,
               std::chrono::milliseconds acquireLimit)
    : executor_(executor), conninfo_(std::move(conninfo)), size_(size), acquireLimit_(acquireLimit) {}

PgPool::Lease::~Lease() {
  // A moved-from lease has an empty conn_ and gives nothing back.
  if (pool_ != nullptr && conn_) pool_->giveBack(std::move(conn_));
}

void PgPool::giveBack(std::unique_ptr<PgConnection> conn) {
  if (conn->broken()) {
    --open_;
    // A waiter may now open a replacement.
    if (!waiters_.empty()) {
      auto w = waiters_.front();
      waiters_.pop_front();
      w->slot = true;
      // The slot moves to the waiter, so open_ counts the connection it is about to open.
      ++open_;
      w->wake.cancel();
    }
    return;
  }
  if (!waiters_.empty()) {
    auto w = waiters_.front();
    waiters_.pop_front();
    w->handed = std::move(conn);
    w->wake.cancel();
    return;
  }
  idle_.push_back(std::move(conn));
}

asio::awaitable<PgPool::Lease> PgPool::acquire() {
  // Idle connections are reused last-in first-out.
  if (!idle_.empty()) {
    auto conn = std::move(idle_.back());
    idle_.pop_back();
    co_return Lease(this, std::move(conn));
  }
  bool mayOpen = open_ < size_;
  if (mayOpen) {
    ++open_;
  } else {
    auto w = std::make_shared<Waiter>(executor_);
    w->wake.expires_after(acquireLimit_);
    waiters_.push_back(w);
    co_await w->wake.async_wait(asio::as_tuple(asio::use_awaitable));
    if (w->handed) co_return Lease(this, std::move(w->handed));
    // Neither a connection nor a slot means the timer expired, so the waiter removes itself from
    // the queue.
    if (!w->slot) {
      std::erase(waiters_, w);
      throw PgConnectionError("no database connection available");
    }
  }
  try {
    auto conn = co_await PgConnection::open(executor_, conninfo_);
    co_return Lease(this, std::move(conn));
  } catch (...) {
    // A failed open gives back the reservation taken above or handed over by giveBack.
    --open_;
    throw;
  }
}

asio::awaitable<std::vector<PgResult>> PgPool::pipeline(std::vector<PgQuery> queries) {
  auto lease = co_await acquire();
  co_return co_await lease->pipeline(std::move(queries));
}

asio::awaitable<PgResult> PgPool::query(std::string sql, std::vector<std::optional<std::string>> params) {
  auto lease = co_await acquire();
  co_return co_await lease->query(std::move(sql), std::move(params));
}

}  // namespace qm::gateway
