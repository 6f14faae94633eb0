// The relay gateway: the HTTP listener, the routes (auth, REST procedures and inserts, realtime
// websocket), the database pool, the notification listener that feeds the realtime channels and
// the retention job. Lives on the gateway loop; start() and everything after run there.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "AddressLimiter.h"
#include "AuthRoutes.h"
#include "ChannelRegistry.h"
#include "HttpServer.h"
#include "IdentitySockets.h"
#include "InsertRoute.h"
#include "PgListener.h"
#include "PgPool.h"
#include "ProcedureCatalog.h"
#include "RealtimeSession.h"
#include "RelayConfig.h"
#include "RequestAuth.h"
#include "RetentionJob.h"
#include "RpcRoute.h"

namespace qm::gateway {

class Gateway {
 public:
  Gateway(boost::asio::any_io_executor executor, RelayConfig config);

  // Connects to the database, starts listening and the background loops; returns the port.
  // Throws when the database or the address cannot be reached.
  boost::asio::awaitable<std::uint16_t> start();

 private:
  boost::asio::awaitable<Response> route(const Incoming& in);
  boost::asio::awaitable<Response> rest(const Incoming& in);
  boost::asio::awaitable<void> upgrade(boost::beast::tcp_stream stream, Incoming in);
  void onNotification(const PgNotification& n);
  void onListenerReconnect();
  void recheckAccess(const std::vector<ChannelPeer*>& peers);
  boost::asio::awaitable<void> deliverLargeRow(std::string room, std::string id, std::string commitTimestamp);

  boost::asio::any_io_executor executor_;
  RelayConfig config_;
  RequestAuth auth_;
  AddressLimiter signups_;    // sign-ups per client address
  AddressLimiter restCalls_;  // REST calls per client address, the emergency brake
  PgPool pool_;
  ProcedureCatalog catalog_;
  RpcRoute rpc_;
  InsertRoute insert_;
  AuthRoutes authRoutes_;
  ChannelRegistry registry_;
  IdentitySockets identities_;
  std::vector<ColumnInfo> messageColumns_;
  PgListener listener_;
  RetentionJob retention_;
  HttpServer server_;
};

}  // namespace qm::gateway
