/*
 * Carries out one HTTP/1.1 request and response on an open connection. buildRequest turns an
 * HttpRequest and its Url into a Beast message, exchangeOn writes it and reads the answer through
 * readResponse, and exchange picks the TLS or the plain TCP alternative of the ConnectionStream.
 * The response limit is a single expiry on the lowest TCP layer that covers writing and reading
 * together.
 */
#include "network/detail/HttpExchange.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "network/detail/IoErrors.h"

namespace qm::detail {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

http::request<http::string_body> buildRequest(const HttpRequest& request, const Url& url) {
  http::request<http::string_body> message;
  const auto verb = http::string_to_verb(request.method);
  if (verb == http::verb::unknown) {
    // A method Beast does not know is sent verbatim rather than rejected.
    message.method_string(request.method);
  } else {
    message.method(verb);
  }
  message.target(url.target);
  message.version(11);
  message.set(http::field::host, url.hostHeader());
  // insert, not set, keeps every header of a repeated name.
  for (const auto& [name, value] : request.headers) message.insert(name, value);
  message.body() = request.body;
  // Sets the framing headers from the body that was just assigned, so the body must be in place
  // before this call.
  message.prepare_payload();
  return message;
}

template <class Stream>
asio::awaitable<ExchangeResult> exchangeOn(Stream& stream, TcpStream& lowest, const HttpRequest& request,
                                           const Url& url, Millis responseLimit, bool& responseStarted) {
  const std::string where = "HTTP " + url.host + ":" + std::to_string(url.port);
  auto message = buildRequest(request, url);
  // Relative to now: the limit starts when sending starts and runs through the end of the
  // response.
  lowest.expires_after(responseLimit);
  {
    auto [ec, n] = co_await http::async_write(stream, message, asio::as_tuple(asio::use_awaitable));
    if (ec) throwIoError(ec, NetworkErrorKind::closed, where + ": sending the request");
    (void)n;
  }

  ExchangeResult result = co_await readResponse(stream, request, where, responseStarted);
  // Reached only after a successful read, so a connection kept alive waits with no expiry until
  // its next exchange sets one.
  lowest.expires_never();
  co_return result;
}

}  // namespace

asio::awaitable<ExchangeResult> exchange(ConnectionStream& stream, const HttpRequest& request, const Url& url,
                                         Millis responseLimit, bool& responseStarted) {
  // The TLS alternative is tried first; any other content of the variant is taken as plain TCP.
  if (auto* tls = std::get_if<TlsStream>(&stream.stream)) {
    auto result = co_await exchangeOn(*tls, stream.lowest(), request, url, responseLimit, responseStarted);
    co_return result;
  }
  auto result = co_await exchangeOn(std::get<TcpStream>(stream.stream), stream.lowest(), request, url, responseLimit,
                                    responseStarted);
  co_return result;
}

}  // namespace qm::detail
