// An HTTP/1.1 and WebSocket server on 127.0.0.1 for tests, with TLS when given an identity. It
// runs on its own thread; the handler (called there) decides each reply, including the faulty
// ones: silence, hanging up, raw bytes. It counts accepted connections, so a test can show that
// nothing reached it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/network/TestCertificates.h"

namespace qm::test {

struct ServerRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::size_t connection = 0;          // index of the accepted connection, from 0
  std::size_t indexOnConnection = 0;   // 0 for the first request a connection carried
  bool webSocketUpgrade = false;

  std::optional<std::string> header(std::string_view name) const;
};

struct ServerReply {
  enum class Action {
    respond,          // status, headers and body (with Content-Length)
    silent,           // never answer; keep the connection open
    hangUp,           // close the connection without answering
    raw,              // write `raw` as it is, then close
    acceptWebSocket,  // complete the upgrade, send `body` first when non-empty, then echo
    acceptWebSocketThenIgnore,  // complete the upgrade, then never read (nor answer pings)
  };
  Action action = Action::respond;
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<std::string> messages;  // acceptWebSocket: sent after `body`, in order, before echoing
  std::string raw;
  bool keepAlive = true;
  bool closeAfterwards = false;  // close right after answering, although keep-alive was promised

  static ServerReply text(std::string body, int status = 200);
  static ServerReply of(Action action);
  static ServerReply rawBytes(std::string bytes);
};

class LoopbackServer {
 public:
  using Handler = std::function<ServerReply(const ServerRequest&)>;
  struct Options {
    std::optional<TestIdentity> tls;
    bool acceptOnly = false;  // accept connections, then neither read nor answer (not even TLS)
  };

  explicit LoopbackServer(Handler handler, Options options);
  explicit LoopbackServer(Handler handler) : LoopbackServer(std::move(handler), Options{}) {}
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const;
  // scheme://host:port + target
  std::string url(std::string_view scheme, std::string_view host = "127.0.0.1", std::string_view target = "/") const;
  std::size_t acceptedConnections() const;
  // Connections the server has closed (after a reply that closes, a hang-up, a failed read).
  std::size_t closedConnections() const;
  std::vector<ServerRequest> requests() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::test
