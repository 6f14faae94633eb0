// The gateway's HTTP listener: accepts connections, reads requests with size and time limits,
// passes each to the router and websocket upgrades to the upgrade handler. Lives on the gateway
// loop.
#pragma once

#include <cstdint>
#include <functional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "HttpTypes.h"
#include "RelayConfig.h"

namespace qm::gateway {

class HttpServer {
 public:
  using Router = std::function<boost::asio::awaitable<Response>(const Incoming&)>;
  using Upgrader = std::function<boost::asio::awaitable<void>(boost::beast::tcp_stream, Incoming)>;

  // Headers are small in every request we serve; a larger block is refused before parsing on.
  static constexpr std::uint32_t kMaxHeaderBytes = 16 * 1024;

  HttpServer(boost::asio::any_io_executor executor, const RelayConfig& config, Router router, Upgrader upgrader);

  // Binds and listens; returns the bound port (the configured one, or a free one for 0).
  std::uint16_t listen();
  boost::asio::awaitable<void> acceptLoop();

  // The client's address as the routes should see it.
  static std::string clientAddress(const std::string& peer, const Request& request, const RelayConfig& config);

 private:
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket);
  // Answers and ends the connection without reading another request.
  static boost::asio::awaitable<void> refuseAndClose(boost::beast::tcp_stream& stream, Response response);

  const RelayConfig& config_;
  boost::asio::ip::tcp::acceptor acceptor_;
  Router router_;
  Upgrader upgrader_;
};

}  // namespace qm::gateway
