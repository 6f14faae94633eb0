// Runs the database's retention procedure (messages older than 72 hours, expired invites, old
// join failures and pairings) at start and then periodically. Lives on the gateway loop.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "PgPool.h"

namespace qm::gateway {

class RetentionJob {
 public:
  RetentionJob(PgPool& pool, std::chrono::seconds interval) : pool_(pool), interval_(interval) {}

  // One pass; returns the number of messages removed. Throws on database failure.
  boost::asio::awaitable<long long> runOnce();
  // Passes forever, failures logged.
  boost::asio::awaitable<void> run();

 private:
  PgPool& pool_;
  std::chrono::seconds interval_;
};

}  // namespace qm::gateway
