#include "network/TlsTrust.h"

#include <stdexcept>
#include <string>

#include <openssl/ssl.h>

#include "network/detail/TlsAccess.h"

namespace qm {

struct TlsTrust::Impl {
  boost::asio::ssl::context context{boost::asio::ssl::context::tls_client};
  bool systemStoreLoaded = false;

  // OpenSSL 3 decodes the whole system bundle on loading, about 100 ms here: a start that makes
  // no TLS connection (offline, through Tor still starting, a plain local relay) need not wait
  // for it, so it is loaded with the first connection.
  boost::asio::ssl::context& loadedContext() {
    if (!systemStoreLoaded) {
      boost::system::error_code ec;
      context.set_default_verify_paths(ec);
      if (ec) throw std::runtime_error("TLS: cannot load the system trust store: " + ec.message());
      systemStoreLoaded = true;
    }
    return context;
  }
};

TlsTrust::TlsTrust() : impl_(std::make_unique<Impl>()) {
  auto& context = impl_->context;
  boost::system::error_code ec;
  context.set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                      boost::asio::ssl::context::no_sslv3, ec);
  if (ec) throw std::runtime_error("TLS: cannot set options: " + ec.message());
  // TLS 1.0 and 1.1 are deprecated (RFC 8996); the relay and the echo services speak 1.2+.
  if (SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1) {
    throw std::runtime_error("TLS: cannot require TLS 1.2");
  }
  context.set_verify_mode(boost::asio::ssl::verify_peer);
}

TlsTrust::~TlsTrust() = default;

void TlsTrust::addAuthority(std::string_view pem) {
  boost::system::error_code ec;
  impl_->context.add_certificate_authority(boost::asio::buffer(pem.data(), pem.size()), ec);
  if (ec) throw std::invalid_argument("TLS: not a PEM certificate authority: " + ec.message());
}

boost::asio::ssl::context& detail::TlsAccess::context(TlsTrust& trust) { return trust.impl_->loadedContext(); }

}  // namespace qm
