/*
 * Builds every relay request as a POST through post. post picks the bearer (the publishable key
 * for auth endpoints, otherwise accessToken), layers and validates the headers, and reads the
 * reply with readRelayReply. The sign-in lives in session_: it is loaded from the secure store on
 * first use and written back after each successful sign-in or refresh. Sign-in and refresh run
 * inside the auth_ lane, one at a time. realtimeSockets bakes the headers and URL into a factory
 * that connects on each call.
 */
#include "relay/RelayClient.h"

#include <algorithm>

#include "network/HttpClient.h"
#include "network/WebSocketClient.h"
#include "relay/RelayError.h"
#include "relay/RelayReply.h"
#include "relay/WebSocketMessageSocket.h"
#include "settings/SettingsKeys.h"
#include "util/Log.h"

namespace qm {
namespace {

const Logger kRelayClientLog{"SyncService: "};

// A sign-in that ends sooner than this is refreshed before the next request.
constexpr std::int64_t kRefreshMarginSeconds = 90;

// Case-insensitive and length-sensitive: "content-type" matches "Content-Type".
bool sameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// Replaces the value of the first header whose name matches case-insensitively, keeping its
// spelling; otherwise appends. A later put therefore overrides an earlier one.
void putHeader(HttpHeaders& headers, const std::string& name, const std::string& value) {
  auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); });
  if (it != headers.end()) {
    it->second = value;
  } else {
    headers.emplace_back(name, value);
  }
}

// Procedure and table names come from our own code; anything else is refused before a request.
void checkName(const std::string& name) {
  // Only lowercase ASCII letters, digits and '_' pass, so a name cannot add '/' or '?' to the URL.
  // "pull_room_history" passes; "Rooms" throws before any request.
  const bool ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!ok) throw std::invalid_argument("Invalid relay name: " + name);
}

}  // namespace

RelayClient::RelayClient(RelayConfig config, std::shared_ptr<HttpClient> http,
                         std::shared_ptr<WebSocketClient> webSockets, std::shared_ptr<SecureStore> store,
                         const Clock& clock)
    : config_(std::move(config)),
      http_(std::move(http)),
      webSockets_(std::move(webSockets)),
      store_(std::move(store)),
      clock_(clock) {}

std::int64_t RelayClient::nowSeconds() const { return toUnixMillis(clock_.now()) / 1000; }

void RelayClient::setDefaultHeader(const std::string& name, const std::string& value) {
  // Validated on the way in, so defaults_ holds only pairs that passed validateHeader.
  validateHeader(name, value);
  putHeader(defaults_, name, value);
}

void RelayClient::removeDefaultHeader(const std::string& name) {
  std::erase_if(defaults_, [&](const auto& h) { return sameName(h.first, name); });
}

boost::asio::awaitable<void> RelayClient::loadStoredSession() {
  if (storeLoaded_) co_return;
  const auto stored = co_await store_->read(std::string(keys::kRelaySession));
  // Set only after a successful read, so a failed read is retried on the next call. A session
  // already adopted is not replaced by the stored one.
  storeLoaded_ = true;
  if (stored && !session_) session_ = RelaySession::fromStored(*stored);
}

void RelayClient::adopt(RelaySession session) { session_ = std::move(session); }

boost::asio::awaitable<void> RelayClient::ensureSignIn() {
  // Inside auth_ so concurrent callers cannot both sign up anonymously.
  co_await auth_.run([this]() -> boost::asio::awaitable<void> {
    co_await loadStoredSession();
    if (session_) co_return;
    co_await signInAnonymously();
  });
}

boost::asio::awaitable<void> RelayClient::signInAnonymously() {
  const nlohmann::json body = {{"data", nlohmann::json::object()}, {"gotrue_meta_security", nlohmann::json::object()}};
  // An auth call: the bearer is the publishable key and the default room headers are left out.
  const nlohmann::json reply = co_await post(config_.authUrl("signup"), body, {}, true);
  auto session = RelaySession::fromTokenReply(reply, nowSeconds());
  if (!session) throw RelayError("The relay's sign-in reply holds no session", 200, "");
  co_await store_->write(std::string(keys::kRelaySession), session->toStored());
  adopt(std::move(*session));
}

boost::asio::awaitable<bool> RelayClient::refresh() {
  if (!session_) co_return false;
  const nlohmann::json body = {{"refresh_token", session_->refreshToken}};
  std::optional<RelaySession> renewed;
  bool refused = false;
  try {
    const nlohmann::json reply = co_await post(config_.authUrl("token?grant_type=refresh_token"), body, {}, true);
    renewed = RelaySession::fromTokenReply(reply, nowSeconds());
  } catch (const RelayError& e) {
    // Only a 4xx refusal counts as the relay forgetting the sign-in. A 5xx, a network failure or a
    // reply without a session keeps the old session and returns false.
    refused = e.status() >= 400 && e.status() < 500;
    kRelayClientLog(std::string("sign-in refresh refused: ") + e.what());
  } catch (const std::exception& e) {
    kRelayClientLog(std::string("sign-in refresh failed: ") + e.what());
  }
  if (refused) {
    // The relay no longer knows this sign-in: forget it so the next ensureSignIn starts anew.
    session_.reset();
    co_await store_->remove(std::string(keys::kRelaySession));
    co_return false;
  }
  if (!renewed) co_return false;
  co_await store_->write(std::string(keys::kRelaySession), renewed->toStored());
  adopt(std::move(*renewed));
  co_return true;
}

boost::asio::awaitable<std::string> RelayClient::accessToken() {
  try {
    co_await loadStoredSession();
  } catch (const std::exception& e) {
    kRelayClientLog(std::string("stored sign-in unreadable: ") + e.what());
  }
  // Checked before entering the lane and again inside it, so callers queued behind a refresh do
  // not repeat it.
  const bool expiring = session_ && session_->expiresAt - nowSeconds() < kRefreshMarginSeconds;
  if (expiring) {
    try {
      co_await auth_.run([this]() -> boost::asio::awaitable<void> {
        // Another request may have refreshed while this one waited.
        const bool stillExpiring = session_ && session_->expiresAt - nowSeconds() < kRefreshMarginSeconds;
        if (stillExpiring) co_await refresh();
      });
    } catch (const std::exception& e) {
      kRelayClientLog(std::string("sign-in refresh failed: ") + e.what());
    }
  }
  // After a refused refresh there is no session, so the publishable key is returned.
  co_return session_ ? session_->accessToken : config_.publishableKey;
}

boost::asio::awaitable<nlohmann::json> RelayClient::post(std::string url, nlohmann::json body,
                                                         HttpHeaders roomHeaders, bool authCall) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  // The bearer is resolved before the headers are built, so any refresh finishes first.
  const std::string bearer = authCall ? config_.publishableKey : co_await accessToken();
  // Layering order: defaults, then the fixed headers, which override defaults of the same name,
  // then the room headers, which override everything.
  HttpHeaders headers = authCall ? HttpHeaders{} : defaults_;
  putHeader(headers, "apikey", config_.publishableKey);
  putHeader(headers, "Authorization", "Bearer " + bearer);
  putHeader(headers, "x-quillmere-keycard", config_.keycard);
  putHeader(headers, "Content-Type", "application/json");
  if (!authCall) putHeader(headers, "Content-Profile", "public");
  for (const auto& [name, value] : roomHeaders) putHeader(headers, name, value);
  // The final set is validated, room headers included, before any request is sent.
  for (const auto& [name, value] : headers) validateHeader(name, value);
  request.headers = std::move(headers);
  request.body = body.dump();

  const HttpResponse response = co_await http_->request(std::move(request));
  co_return readRelayReply(response);
}

boost::asio::awaitable<nlohmann::json> RelayClient::rpc(std::string function, nlohmann::json arguments,
                                                        HttpHeaders roomHeaders) {
  checkName(function);
  // A null argument value becomes {}, so the body is "{}".
  if (arguments.is_null()) arguments = nlohmann::json::object();
  co_return co_await post(config_.restUrl("rpc/" + function), std::move(arguments), std::move(roomHeaders), false);
}

boost::asio::awaitable<void> RelayClient::insert(std::string table, nlohmann::json row, HttpHeaders roomHeaders) {
  checkName(table);
  co_await post(config_.restUrl(table), std::move(row), std::move(roomHeaders), false);
}

MessageSocketFactory RelayClient::realtimeSockets(HttpHeaders headers) {
  // putHeader replaces any keycard in the given headers with the configured one. Validation
  // happens here, once, and not on each connect.
  putHeader(headers, "x-quillmere-keycard", config_.keycard);
  for (const auto& [name, value] : headers) validateHeader(name, value);
  // The headers, URL and client pointer are captured by value, so the factory does not depend on
  // this call's arguments.
  return [webSockets = webSockets_, url = config_.realtimeUrl(),
          headers]() -> boost::asio::awaitable<std::unique_ptr<MessageSocket>> {
    WebSocketConnection connection = co_await webSockets->connect(url, headers);
    co_return std::make_unique<WebSocketMessageSocket>(std::move(connection));
  };
}

}  // namespace qm
