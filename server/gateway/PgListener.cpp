/*
 * Keeps one PgConnection subscribed to a set of channels. connect() sends one LISTEN per channel
 * in a single pipeline and installs conn_ only when all of them succeed. run() reconnects with a
 * doubling delay while conn_ is empty and calls onReconnect after each success. Otherwise it
 * awaits batches of notifications and passes each one to the handler. A PgConnectionError drops
 * conn_ for the next round, while any other exception ends run().
 */
#include "PgListener.h"

#include <algorithm>
#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "RequestContext.h"
#include "util/Log.h"

namespace qm::gateway {

namespace asio = boost::asio;

namespace {
const Logger kPgListenerLog{"RelayGateway: "};

}  // namespace

PgListener::PgListener(asio::any_io_executor executor, std::string conninfo, std::vector<std::string> channels,
                       Handler handler, std::function<void()> onReconnect)
    : executor_(executor),
      conninfo_(std::move(conninfo)),
      channels_(std::move(channels)),
      handler_(std::move(handler)),
      onReconnect_(std::move(onReconnect)) {}

asio::awaitable<void> PgListener::connect() {
  auto conn = co_await PgConnection::open(executor_, conninfo_);
  std::vector<PgQuery> listens;
  // LISTEN takes an identifier, not a parameter, so each channel name goes through quoteIdent.
  for (const auto& channel : channels_) listens.push_back(PgQuery{"LISTEN " + quoteIdent(channel), {}});
  auto results = co_await conn->pipeline(std::move(listens));
  for (const auto& r : results) {
    if (!r.ok()) throw PgConnectionError("LISTEN failed: " + r.message());
  }
  conn_ = std::move(conn);
}

asio::awaitable<void> PgListener::start() { co_await connect(); }

asio::awaitable<void> PgListener::run() {
  auto delay = std::chrono::seconds(1);
  for (;;) {
    if (!conn_) {
      bool connected = false;
      try {
        co_await connect();
        connected = true;
      } catch (const PgConnectionError& e) {
        kPgListenerLog(std::string("notification listener cannot reconnect: ") + e.what());
      }
      if (!connected) {
        asio::steady_timer wait(executor_, delay);
        co_await wait.async_wait(asio::use_awaitable);
        // The delays run 1, 2, 4, 8, 16, 30, 30 seconds; the delay resets to 1 after a success.
        delay = std::min<std::chrono::seconds>(delay * 2, std::chrono::seconds(30));
        continue;
      }
      delay = std::chrono::seconds(1);
      kPgListenerLog("notification listener reconnected");
      if (onReconnect_) onReconnect_();
    }
    try {
      auto batch = co_await conn_->notifications();
      for (const auto& n : batch) handler_(n);
    } catch (const PgConnectionError& e) {
      kPgListenerLog(std::string("notification listener lost its connection: ") + e.what());
      conn_.reset();
    }
  }
}

}  // namespace qm::gateway
