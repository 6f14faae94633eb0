// The certificate authorities TLS connections are verified against: the system's trust store
// (loaded with the first connection), plus any authority added here (tests add one made at test
// time). Every TLS connection also sends the host name (SNI) and checks the certificate against
// it. Lives on the core loop.
#pragma once

#include <memory>
#include <string_view>

namespace qm {

namespace detail {
struct TlsAccess;
}

class TlsTrust {
 public:
  // Trusts the system's default certificate store. Throws std::runtime_error when the TLS
  // library cannot set up a client context; a system store that cannot be loaded fails the
  // first connection instead.
  TlsTrust();
  ~TlsTrust();
  TlsTrust(const TlsTrust&) = delete;
  TlsTrust& operator=(const TlsTrust&) = delete;

  // Adds one PEM-encoded authority certificate; throws std::invalid_argument when it is not one.
  void addAuthority(std::string_view pem);

 private:
  friend struct detail::TlsAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
