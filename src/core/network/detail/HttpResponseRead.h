// Network-module internal: reading one HTTP/1.1 response with the limits of its request (header
// bytes, body bytes, no body for HEAD) from any stream, so that the connection's exchange and the
// fuzz target read responses in exactly the same way. On the thread of the stream's executor.
#pragma once

#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "network/HttpMessage.h"
#include "network/NetworkLimits.h"
#include "network/detail/IoErrors.h"

namespace qm::detail {

struct ExchangeResult {
  HttpResponse response;
  bool keepAlive = false;  // the connection may carry another request
};

// Throws NetworkError: malformed for a response that breaks HTTP/1.1, tooLarge past a limit,
// closed (or timeout) when the stream ends first. `responseStarted` is set once any byte of the
// response has arrived.
template <class Stream>
boost::asio::awaitable<ExchangeResult> readResponse(Stream& stream, const HttpRequest& request,
                                                    const std::string& where, bool& responseStarted) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(limits::kMaxResponseHeaderBytes));
  parser.body_limit(request.maxBodyBytes);
  if (request.method == "HEAD") parser.skip(true);
  auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
  (void)n;
  responseStarted = parser.got_some() || buffer.size() > 0;
  if (ec) throwIoError(ec, NetworkErrorKind::malformed, where + ": reading the response");

  ExchangeResult result;
  auto& response = parser.get();
  result.response.status = static_cast<int>(response.result_int());
  for (const auto& field : response) {
    result.response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  // Bytes past the end of the response mean the server speaks out of turn; do not reuse.
  result.keepAlive = response.keep_alive() && buffer.size() == 0;
  result.response.body = std::move(response.body());
  co_return result;
}

}  // namespace qm::detail
