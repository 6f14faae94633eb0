// Network-module internal: one HTTP/1.1 request and its response on an open connection, with
// the response limit as the deadline of writing and reading, and the size limits applied while
// reading. A coroutine of the core loop, on a connection nothing else reads meanwhile.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "network/HttpMessage.h"
#include "network/Url.h"
#include "network/detail/ConnectionStream.h"
#include "network/detail/HttpResponseRead.h"

namespace qm::detail {

// Throws NetworkError. `responseStarted` is set once any byte of the response has arrived, so
// that the caller can tell a kept-alive connection the server had closed from a failed reply.
boost::asio::awaitable<ExchangeResult> exchange(ConnectionStream& stream, const HttpRequest& request, const Url& url,
                                                Millis responseLimit, bool& responseStarted);

}  // namespace qm::detail
