// A bounded pool of database connections for request work. Connections are opened on demand up
// to the pool size; a caller waits (bounded) when all are busy; a connection that broke is
// dropped and replaced by the next demand. Lives on the gateway loop.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "PgConnection.h"

namespace qm::gateway {

class PgPool {
 public:
  PgPool(boost::asio::any_io_executor executor, std::string conninfo, std::size_t size,
         std::chrono::milliseconds acquireLimit = std::chrono::seconds(10));
  PgPool(const PgPool&) = delete;
  PgPool& operator=(const PgPool&) = delete;

  // A borrowed connection, returned to the pool when the lease ends.
  class Lease {
   public:
    Lease(PgPool* pool, std::unique_ptr<PgConnection> conn) : pool_(pool), conn_(std::move(conn)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    PgConnection& operator*() { return *conn_; }
    PgConnection* operator->() { return conn_.get(); }

   private:
    PgPool* pool_;
    std::unique_ptr<PgConnection> conn_;
  };

  // Throws PgConnectionError when no connection can be had within the acquire limit.
  boost::asio::awaitable<Lease> acquire();

  // Runs a pipeline on a pooled connection.
  boost::asio::awaitable<std::vector<PgResult>> pipeline(std::vector<PgQuery> queries);
  boost::asio::awaitable<PgResult> query(std::string sql, std::vector<std::optional<std::string>> params = {});

 private:
  struct Waiter {
    explicit Waiter(boost::asio::any_io_executor ex) : wake(ex, std::chrono::steady_clock::time_point::max()) {}
    boost::asio::steady_timer wake;
    std::unique_ptr<PgConnection> handed;
    bool slot = false;  // may open a new connection instead
  };
  void giveBack(std::unique_ptr<PgConnection> conn);

  boost::asio::any_io_executor executor_;
  std::string conninfo_;
  std::size_t size_;
  std::chrono::milliseconds acquireLimit_;
  std::size_t open_ = 0;  // connections in use or idle, plus ones being opened
  std::vector<std::unique_ptr<PgConnection>> idle_;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace qm::gateway
