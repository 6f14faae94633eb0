// A SOCKS5 proxy on 127.0.0.1 for tests that records what each client asked for (address type,
// host, port) and counts connections, then relays — or misbehaves as told. Runs on its own
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm::test {

struct SocksRequest {
  std::uint8_t addressType = 0;  // 1 IPv4, 3 domain name, 4 IPv6
  std::string host;
  std::uint16_t port = 0;
};

class RecordingSocksProxy {
 public:
  enum class Behaviour {
    relay,          // connect to the target and pass bytes both ways
    refuse,         // answer CONNECT with reply 0x02 (not allowed by ruleset)
    noMethod,       // answer the greeting with 0xFF (no acceptable method)
    badReply,       // answer CONNECT with an undefined address type
    silent,         // accept and never answer
  };

  explicit RecordingSocksProxy(Behaviour behaviour = Behaviour::relay);
  ~RecordingSocksProxy();
  RecordingSocksProxy(const RecordingSocksProxy&) = delete;
  RecordingSocksProxy& operator=(const RecordingSocksProxy&) = delete;

  std::uint16_t port() const;
  std::size_t connections() const;
  std::vector<SocksRequest> requests() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::test
