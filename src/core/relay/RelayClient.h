// The client of the relay's hosted-database protocol: anonymous sign-in kept in the secure store
// and refreshed before it ends, remote procedures and table inserts with the client's headers,
// and the realtime socket. Every request goes through the network gate (HttpClient,
// WebSocketClient). Lives on the core loop.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "network/HttpMessage.h"
#include "relay/MessageSocket.h"
#include "relay/RelayConfig.h"
#include "relay/RelaySession.h"
#include "settings/SecureStore.h"
#include "util/Clock.h"
#include "util/Lane.h"

namespace qm {

class HttpClient;
class WebSocketClient;

class RelayClient {
 public:
  RelayClient(RelayConfig config, std::shared_ptr<HttpClient> http, std::shared_ptr<WebSocketClient> webSockets,
              std::shared_ptr<SecureStore> store, const Clock& clock);

  const RelayConfig& config() const { return config_; }

  // Loads the stored sign-in, or signs in anonymously when there is none (or it can no longer be
  // refreshed). Throws when the relay cannot be reached or refuses.
  boost::asio::awaitable<void> ensureSignIn();
  bool signedIn() const { return session_.has_value(); }

  // The bearer token for the next request: the sign-in's access token, refreshed when it ends
  // within 90 s; the publishable key without a sign-in. Never throws: a failed refresh keeps
  // the old token (the relay then says what it thinks of it).
  boost::asio::awaitable<std::string> accessToken();

  // POST /rest/v1/rpc/<function> with named arguments. The result as JSON (null for an empty
  // reply). Throws RelayError for the relay's refusals, NetworkError/GateRefusal on the way.
  boost::asio::awaitable<nlohmann::json> rpc(std::string function, nlohmann::json arguments,
                                             HttpHeaders roomHeaders = {});
  // POST /rest/v1/<table> of one row, without returning it.
  boost::asio::awaitable<void> insert(std::string table, nlohmann::json row, HttpHeaders roomHeaders = {});

  // Headers added to every REST request under the per-call ones (the active room's headers).
  void setDefaultHeader(const std::string& name, const std::string& value);
  void removeDefaultHeader(const std::string& name);

  // Opens realtime sockets with these upgrade headers (the active room's credentials).
  MessageSocketFactory realtimeSockets(HttpHeaders headers);

 private:
  boost::asio::awaitable<void> loadStoredSession();
  boost::asio::awaitable<bool> refresh();
  boost::asio::awaitable<void> signInAnonymously();
  boost::asio::awaitable<nlohmann::json> post(std::string url, nlohmann::json body, HttpHeaders roomHeaders,
                                              bool authCall);
  void adopt(RelaySession session);
  std::int64_t nowSeconds() const;

  RelayConfig config_;
  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<WebSocketClient> webSockets_;
  std::shared_ptr<SecureStore> store_;
  const Clock& clock_;
  HttpHeaders defaults_;
  std::optional<RelaySession> session_;
  bool storeLoaded_ = false;
  Lane auth_{"relay-auth"};  // one sign-in or refresh at a time
};

}  // namespace qm
