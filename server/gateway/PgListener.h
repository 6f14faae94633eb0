// A dedicated database connection that LISTENs on the notification channels the gateway follows
// and hands every notification, in commit order, to a handler. When the connection is lost it
// reconnects with back-off (1, 2, 4 ... 30 s) and reports the gap through onReconnect, because
// notifications sent meanwhile are gone. Lives on the gateway loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "PgConnection.h"

namespace qm::gateway {

class PgListener {
 public:
  using Handler = std::function<void(const PgNotification&)>;

  PgListener(boost::asio::any_io_executor executor, std::string conninfo, std::vector<std::string> channels,
             Handler handler, std::function<void()> onReconnect = {});

  // Connects and listens once; throws when the first connection fails.
  boost::asio::awaitable<void> start();
  // Runs until cancelled: delivers notifications and reconnects.
  boost::asio::awaitable<void> run();

 private:
  boost::asio::awaitable<void> connect();

  boost::asio::any_io_executor executor_;
  std::string conninfo_;
  std::vector<std::string> channels_;
  Handler handler_;
  std::function<void()> onReconnect_;
  std::unique_ptr<PgConnection> conn_;
};

}  // namespace qm::gateway
