// Clients for tests that talk to a running relay (started by scripts/with-relay): blocking HTTP
// calls, a websocket that can wait for frames with a time limit, direct SQL for setting limits,
// and the room credentials a client would derive. Test-thread only.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace qm::test {

using Headers = std::map<std::string, std::string>;

// The relay the tests run against, from the variables scripts/with-relay exports.
struct RelayEnv {
  std::string host;
  std::string port;
  std::string key;
  std::string keycard;
  std::string db;
  std::string jwtSecret;
  static const RelayEnv& get();  // fails the test binary when the variables are missing
};

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  nlohmann::json json() const;
};

// One request on a fresh connection.
HttpReply httpRequest(const std::string& method, const std::string& target, const Headers& headers,
                      const std::string& body);
// A raw request text (for malformed or oversized input); returns the reply's status line code.
int rawStatus(const std::string& request);
// A raw request text; everything the relay sends back until it closes the connection (or
// `limit` passes).
std::string rawExchange(const std::string& request, std::chrono::milliseconds limit = std::chrono::seconds(5));

std::string sha256Hex(const std::string& text);
std::string randomId();

// A device's credentials for one room, derived as the client derives them.
struct RoomKeys {
  std::string roomId;
  std::string secret;
  std::string token() const { return sha256Hex(secret); }          // x-relay-auth
  std::string digest() const { return sha256Hex(token()); }        // p_relay_auth
  std::string device(const std::string& plainDevice) const { return sha256Hex(plainDevice + secret); }
};

// A REST caller: API key, keycard, a fake client address and optional room headers.
class RestCaller {
 public:
  RestCaller();
  RestCaller& room(const RoomKeys& keys, const std::string& maskedDevice);
  RestCaller& header(const std::string& name, const std::string& value);
  RestCaller& without(const std::string& name);
  HttpReply rpc(const std::string& name, const nlohmann::json& args) const;
  HttpReply insert(const nlohmann::json& row) const;
  const Headers& headers() const { return headers_; }

 private:
  Headers headers_;
};

// Superuser SQL on the relay's database.
class Db {
 public:
  Db();
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  // Rows of text values (NULL as nullopt); throws on error.
  std::vector<std::vector<std::optional<std::string>>> query(const std::string& sql,
                                                             const std::vector<std::string>& params = {});
  std::string scalar(const std::string& sql, const std::vector<std::string>& params = {});
  void setSetting(const std::string& key, const std::string& value);

 private:
  PGconn* conn_;
};

// Sets a relay setting for the lifetime of the object, then restores it.
class ScopedSetting {
 public:
  ScopedSetting(Db& db, std::string key, const std::string& value);
  ~ScopedSetting();

 private:
  Db& db_;
  std::string key_;
  std::string previous_;
};

struct WsFrame {
  bool binary = false;
  std::string data;
  nlohmann::json json() const;
};

// A realtime websocket. next() waits for the following frame up to a limit.
class WsClient {
 public:
  // `query` is appended to /realtime/v1/websocket?apikey=...&; headers go on the upgrade.
  WsClient(const std::string& query, const Headers& headers = {});
  ~WsClient();
  bool connected() const { return connected_; }
  int upgradeStatus() const { return upgradeStatus_; }

  void sendText(const std::string& text);
  void sendBinary(const std::string& bytes);
  std::optional<WsFrame> next(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Skips frames until one whose event (2.0.0 arrays or 1.0.0 objects) equals `event`.
  std::optional<nlohmann::json> nextEvent(const std::string& event, std::chrono::milliseconds limit = std::chrono::seconds(5));
  bool closedByServer(std::chrono::milliseconds limit);

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::deque<WsFrame> frames_;
  bool reading_ = false;
  bool closed_ = false;
  bool connected_ = false;
  int upgradeStatus_ = 0;
};

// Event name of a decoded frame in either serializer.
std::string frameEvent(const nlohmann::json& frame);
nlohmann::json framePayload(const nlohmann::json& frame);

}  // namespace qm::test
