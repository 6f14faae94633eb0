// The Debian microsocks SOCKS5 server, started by a test on a free 127.0.0.1 port and stopped
// when the object goes away. microsocks reports every CONNECT it carried out, with the target as
// the client sent it, which tells a test whether the proxy was given names or addresses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/network/HelperProcess.h"

namespace qm::test {

class MicrosocksProcess {
 public:
  // Throws std::runtime_error when microsocks is missing or does not listen within 5 seconds.
  MicrosocksProcess();

  std::uint16_t port() const { return port_; }
  // The "host:port" targets the proxy connected to so far, in order.
  std::vector<std::string> connectedTargets() const;

 private:
  TempDir folder_;
  std::uint16_t port_ = 0;
  std::unique_ptr<HelperProcess> process_;
};

}  // namespace qm::test
