#include "network/detail/HttpExchange.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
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
    message.method_string(request.method);
  } else {
    message.method(verb);
  }
  message.target(url.target);
  message.version(11);
  message.set(http::field::host, url.hostHeader());
  for (const auto& [name, value] : request.headers) message.insert(name, value);
  message.body() = request.body;
  message.prepare_payload();
  return message;
}

template <class Stream>
asio::awaitable<ExchangeResult> exchangeOn(Stream& stream, TcpStream& lowest, const HttpRequest& request,
                                           const Url& url, Millis responseLimit, bool& responseStarted) {
  const std::string where = "HTTP " + url.host + ":" + std::to_string(url.port);
  auto message = buildRequest(request, url);
  lowest.expires_after(responseLimit);
  {
    auto [ec, n] = co_await http::async_write(stream, message, asio::as_tuple(asio::use_awaitable));
    if (ec) throwIoError(ec, NetworkErrorKind::closed, where + ": sending the request");
    (void)n;
  }

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(limits::kMaxResponseHeaderBytes));
  parser.body_limit(request.maxBodyBytes);
  if (request.method == "HEAD") parser.skip(true);
  auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
  (void)n;
  responseStarted = parser.got_some() || buffer.size() > 0;
  if (ec) throwIoError(ec, NetworkErrorKind::malformed, where + ": reading the response");
  lowest.expires_never();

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

}  // namespace

asio::awaitable<ExchangeResult> exchange(ConnectionStream& stream, const HttpRequest& request, const Url& url,
                                         Millis responseLimit, bool& responseStarted) {
  if (auto* tls = std::get_if<TlsStream>(&stream.stream)) {
    auto result = co_await exchangeOn(*tls, stream.lowest(), request, url, responseLimit, responseStarted);
    co_return result;
  }
  auto result = co_await exchangeOn(std::get<TcpStream>(stream.stream), stream.lowest(), request, url, responseLimit,
                                    responseStarted);
  co_return result;
}

}  // namespace qm::detail
