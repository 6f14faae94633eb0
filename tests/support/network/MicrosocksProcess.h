// The Debian microsocks SOCKS5 server, started by a test on a free 127.0.0.1 port and stopped
// (by its process id) when the object goes away.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace qm::test {

class MicrosocksProcess {
 public:
  // Throws std::runtime_error when microsocks is missing or does not listen within 5 seconds.
  MicrosocksProcess();
  ~MicrosocksProcess();
  MicrosocksProcess(const MicrosocksProcess&) = delete;
  MicrosocksProcess& operator=(const MicrosocksProcess&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace qm::test
