// A TLS front (Debian's stunnel) on a free 127.0.0.1 port that ends TLS with a test certificate
// and passes the plain bytes on to a local port, the way a self-hosted relay sits behind a TLS
// proxy. Stopped when the object goes away.
#pragma once

#include <cstdint>
#include <memory>

#include "support/TempDir.h"
#include "support/network/HelperProcess.h"
#include "support/network/TestCertificates.h"

namespace qm::test {

class TlsFrontProcess {
 public:
  // Throws std::runtime_error when stunnel is missing or does not listen within 5 seconds.
  TlsFrontProcess(const TestIdentity& identity, std::uint16_t targetPort);

  std::uint16_t port() const { return port_; }

 private:
  TempDir folder_;
  std::uint16_t port_ = 0;
  std::unique_ptr<HelperProcess> process_;
};

}  // namespace qm::test
