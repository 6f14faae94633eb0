/*
 * Maps Boost error codes onto NetworkErrorKind and throws them as NetworkError, except that
 * operation_aborted is rethrown unchanged as a system_error. The checks in classifyIoError run in
 * a fixed order, so specific codes win over the category-wide rules below them, and the fallback
 * is used only when nothing matches.
 */
#include "network/detail/IoErrors.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/system/system_error.hpp>

namespace qm::detail {

NetworkErrorKind classifyIoError(const boost::system::error_code& ec, NetworkErrorKind fallback) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  namespace http = beast::http;
  // Covers both a Beast stream expiry and an operating-system timeout.
  if (ec == beast::error::timeout || ec == asio::error::timed_out) return NetworkErrorKind::timeout;
  if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
      ec == asio::error::connection_aborted || ec == asio::ssl::error::stream_truncated ||
      ec == http::error::end_of_stream || ec == http::error::partial_message ||
      ec == beast::websocket::error::closed) {
    return NetworkErrorKind::closed;
  }
  if (ec == http::error::body_limit || ec == http::error::header_limit || ec == http::error::buffer_overflow ||
      ec == beast::websocket::error::message_too_big) {
    return NetworkErrorKind::tooLarge;
  }
  // Every other code of Beast's HTTP category is malformed, which is why the HTTP size-limit codes
  // must be tested above.
  if (ec.category() == make_error_code(http::error::bad_version).category()) return NetworkErrorKind::malformed;
  // stream_truncated is an SSL code too, but the earlier check already made it closed.
  if (ec.category() == asio::error::get_ssl_category()) return NetworkErrorKind::tls;
  return fallback;
}

void throwIoError(const boost::system::error_code& ec, NetworkErrorKind fallback, const std::string& context) {
  if (ec == boost::asio::error::operation_aborted) throw boost::system::system_error(ec);
  const NetworkErrorKind kind = classifyIoError(ec, fallback);
  // Every timeout reads "timed out", whatever the code's own message says.
  std::string detail = kind == NetworkErrorKind::timeout ? std::string("timed out") : ec.message();
  throw NetworkError(kind, context + ": " + detail);
}

}  // namespace qm::detail
