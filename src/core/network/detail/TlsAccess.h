// Network-module internal: the TLS client context behind a TlsTrust. Core loop only.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include "network/TlsTrust.h"

namespace qm::detail {

struct TlsAccess {
  static boost::asio::ssl::context& context(TlsTrust& trust);
};

}  // namespace qm::detail
