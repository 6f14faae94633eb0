// Network-module internal: reading one HTTP/1.1 response with the limits of its request (header
// bytes, body bytes, no body for HEAD) from any stream, so that the connection's exchange and the
// fuzz target read responses in exactly the same way. On the thread of the stream's executor.
#pragma once

#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "network/HttpMessage.h"
#include "network/NetworkLimits.h"
#include "network/detail/IoErrors.h"

namespace qm::detail {

struct ExchangeResult {
  HttpResponse response;
  bool keepAlive = false;  // the connection may carry another request
};

// Beast 1.81's chunked-body parser asserts (so a debug build aborts) when one put() ends right
// after the last chunk's "0\r\n" and the next put() holds exactly one byte more; the code behind
// that assertion handles the short input, and later Beast releases relaxed it. A peer chooses how
// its bytes arrive, so the reading loop below feeds the parser itself and, inside a chunked body,
// never hands it fewer than this many bytes: what remains of any valid chunked body holds at least
// the last chunk and the empty trailer ("0\r\n\r\n"), so waiting for them never stalls a valid
// response, and a stream that ends before them ends an incomplete message anyway.
inline constexpr std::size_t kMinChunkedBodyRest = 5;

template <class Parser>
bool parserMayTake(const Parser& parser, std::size_t buffered) {
  if (buffered == 0) return false;
  const bool inChunkedBody = parser.is_header_done() && parser.chunked() && !parser.is_done();
  return !inChunkedBody || buffered >= kMinChunkedBodyRest;
}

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
  parser.eager(true);
  parser.header_limit(static_cast<std::uint32_t>(limits::kMaxResponseHeaderBytes));
  parser.body_limit(request.maxBodyBytes);
  if (request.method == "HEAD") parser.skip(true);

  boost::system::error_code ec;
  while (!parser.is_done()) {
    if (parserMayTake(parser, buffer.size())) {
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec && ec != http::error::need_more) break;
      if (!ec && used > 0) continue;  // done, or a part parsed: look again before reading
      ec = {};
    }
    const auto space = buffer.prepare(boost::beast::read_size(buffer, 65536));
    auto [readError, n] = co_await stream.async_read_some(space, asio::as_tuple(asio::use_awaitable));
    buffer.commit(n);
    if (readError == asio::error::eof) {
      // As Beast's own reading does: an end before any byte is end_of_stream, an end in the
      // middle of a message that has no other end is partial_message.
      if (!parser.got_some()) {
        ec = http::error::end_of_stream;
      } else {
        parser.put_eof(ec);
      }
      break;
    }
    if (readError) {
      ec = readError;
      break;
    }
  }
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
