// An HTTP/1.1 client whose every connection comes from the network gate. Each request asks the
// gate for a decision first, so a refusing mode fails it before anything is sent, even when a
// kept-alive connection is at hand. Kept-alive connections are pooled per (scheme, host, port,
// gate mode) and the pool is emptied whenever a gate is installed, so a connection opened under
// one mode never carries a request of another. The gate current at construction is the one
// whose port a fail-closed refusal reports. Lives on the core loop; requests may overlap.
#pragma once

#include <cstddef>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "network/HttpMessage.h"

namespace qm {

class NetworkGate;

class HttpClient {
 public:
  explicit HttpClient(std::shared_ptr<NetworkGate> gate);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and reads the whole response, whatever its status. Throws
  // std::invalid_argument for a URL, method or header the client will not send, GateRefusal
  // when the gate refuses, NetworkError for every failure on the way (open and response limits
  // included). A request that found its kept-alive connection closed by the server before any
  // response byte is repeated once on a new connection when its method is idempotent.
  // Cancelling the caller closes the connection the request was using.
  boost::asio::awaitable<HttpResponse> request(HttpRequest request);

  std::size_t idleConnections() const;
  void closeIdleConnections();

 private:
  struct State;
  static boost::asio::awaitable<HttpResponse> perform(std::shared_ptr<State> state, HttpRequest request);

  std::shared_ptr<State> state_;
};

}  // namespace qm
