// Network-module internal: turns an I/O error code into the stack's exception. Cancellation by
// the caller stays a boost::system::system_error(operation_aborted) so that time limits and
// lanes see their own cancellation; everything else becomes a NetworkError.
#pragma once

#include <string>

#include <boost/system/error_code.hpp>

#include "network/NetworkError.h"

namespace qm::detail {

// `context` says what was being done, e.g. "HTTP 127.0.0.1:8080: reading the response".
[[noreturn]] void throwIoError(const boost::system::error_code& ec, NetworkErrorKind fallback,
                               const std::string& context);

NetworkErrorKind classifyIoError(const boost::system::error_code& ec, NetworkErrorKind fallback);

}  // namespace qm::detail
