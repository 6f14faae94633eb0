#include "RealtimeSession.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "util/Log.h"

namespace qm::gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

const Logger logLine{"RelayGateway: "};

// A client that stops reading must not make the gateway buffer without bound.
constexpr std::size_t kMaxQueuedFrames = 4096;
// Largest frame a client may send: a broadcast carries at most one envelope.
constexpr std::size_t kMaxInboundFrame = 1024 * 1024;

std::string subtopicOf(const std::string& topic) {
  constexpr std::string_view kPrefix = "realtime:";
  return topic.rfind(kPrefix, 0) == 0 ? topic.substr(kPrefix.size()) : topic;
}

nlohmann::json systemPayload(const std::string& extension, const char* status, const std::string& message,
                             const std::string& topic) {
  return {{"extension", extension}, {"status", status}, {"message", message}, {"channel", subtopicOf(topic)}};
}

// A member of a client's JSON object, or an empty object when it is absent or of another type.
nlohmann::json objectField(const nlohmann::json& parent, const char* name) {
  if (!parent.is_object()) return nlohmann::json::object();
  auto it = parent.find(name);
  return it != parent.end() && it->is_object() ? *it : nlohmann::json::object();
}

bool flag(const nlohmann::json& parent, const char* name) {
  auto it = parent.find(name);
  return it != parent.end() && it->is_boolean() && it->get<bool>();
}

// The user a verified token was issued to.
std::optional<std::string> subjectOf(const nlohmann::json& claims) {
  auto it = claims.find("sub");
  if (it == claims.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

RealtimeSession::RealtimeSession(beast::tcp_stream stream, Serializer serializer, RoomCredentials credentials,
                                 RealtimeServices services)
    : ws_(std::move(stream)), serializer_(serializer), credentials_(std::move(credentials)), services_(services) {}

RealtimeSession::~RealtimeSession() { services_.registry.leaveAll(this); }

void RealtimeSession::shutdown() {
  if (closed_) return;
  closed_ = true;
  services_.registry.leaveAll(this);
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

asio::awaitable<void> RealtimeSession::run(Request upgrade) {
  auto self = shared_from_this();
  beast::get_lowest_layer(ws_).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(30);
  timeouts.idle_timeout = services_.config.socketIdle;  // silent sockets are dropped
  timeouts.keep_alive_pings = false;
  ws_.set_option(timeouts);
  ws_.read_message_max(kMaxInboundFrame);
  auto [acceptError] = co_await ws_.async_accept(upgrade, asio::as_tuple(asio::use_awaitable));
  if (acceptError) co_return shutdown();

  beast::flat_buffer buffer;
  while (!closed_) {
    auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    const bool binary = !ws_.got_text();
    std::string frame = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    if (binary) {
      // Only 2.0.0 clients send binary, and only user broadcasts (kind 3).
      auto b = serializer_ == Serializer::V2 ? decodeUserBroadcastPush(frame) : std::nullopt;
      if (b) userBroadcast(*b);
      continue;
    }
    auto message = decodeText(serializer_, frame);
    if (!message) continue;  // not a Phoenix frame (or nested too deep): nothing can be answered
    try {
      co_await handle(std::move(*message));
    } catch (const std::exception& e) {
      // A frame of an unexpected shape is dropped; the socket and its other channels go on.
      logLine(std::string("realtime frame dropped: ") + e.what());
    }
  }
  shutdown();
}

void RealtimeSession::sendText(std::string frame) { enqueue(false, std::move(frame)); }
void RealtimeSession::sendBinary(std::string frame) { enqueue(true, std::move(frame)); }

void RealtimeSession::enqueue(bool binary, std::string frame) {
  if (closed_) return;
  if (outbox_.size() >= kMaxQueuedFrames) {
    logLine("dropping a realtime socket that does not read its frames");
    shutdown();
    return;
  }
  outbox_.emplace_back(binary, std::move(frame));
  if (!writing_) {
    writing_ = true;
    asio::co_spawn(ws_.get_executor(), writeLoop(shared_from_this()), asio::detached);
  }
}

asio::awaitable<void> RealtimeSession::writeLoop(std::shared_ptr<RealtimeSession> self) {
  while (!self->outbox_.empty() && !self->closed_) {
    auto [binary, frame] = std::move(self->outbox_.front());
    self->outbox_.pop_front();
    self->ws_.binary(binary);
    auto [ec, n] = co_await self->ws_.async_write(asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
    if (ec) {
      self->shutdown();
      break;
    }
  }
  self->writing_ = false;
}

void RealtimeSession::reply(const PhoenixMessage& m, const char* status, const nlohmann::json& response) {
  const nlohmann::json payload = {{"status", status}, {"response", response}};
  sendText(encodeText(serializer_, m.joinRef, m.ref, m.topic, "phx_reply", payload.dump()));
}

void RealtimeSession::closeChannel(const std::string& topic, const nlohmann::json& joinRef, const std::string& message) {
  sendText(encodeText(serializer_, joinRef, nullptr, topic, "system",
                      systemPayload("system", "error", message, topic).dump()));
  // The client accepts phx_close only with ref equal to the join ref (or null).
  sendText(encodeText(serializer_, joinRef, joinRef, topic, "phx_close", "{}"));
  services_.registry.leave(this, topic);
}

void RealtimeSession::failChannel(const std::string& topic, const nlohmann::json& joinRef) {
  // Phoenix's "the channel crashed": clients join again after a back-off.
  sendText(encodeText(serializer_, joinRef, joinRef, topic, "phx_error", "{}"));
  services_.registry.leave(this, topic);
}

asio::awaitable<std::optional<bool>> RealtimeSession::roomAccess(const std::optional<std::string>& user) {
  if (!credentials_.roomId) co_return false;
  std::vector<std::optional<std::string>> params{credentials_.roomId, credentials_.token, credentials_.deviceId, user};
  PgResult r;
  try {
    r = co_await services_.pool.query("select qm_private.realtime_access($1, $2, $3, $4)", std::move(params));
  } catch (const std::exception& e) {
    logLine(std::string("realtime access check failed: ") + e.what());
    co_return std::nullopt;
  }
  if (!r.ok() || r.rows() != 1) {
    logLine("realtime access check failed: " + r.message());
    co_return std::nullopt;
  }
  co_return r.value(0, 0) == "t";
}

asio::awaitable<void> RealtimeSession::recheckAccess(std::shared_ptr<RealtimeSession> self) {
  // Each channel is checked for the user of its own token; the set may change while we wait.
  const auto mine = self->topics_;
  for (const auto& [topic, user] : mine) {
    const auto allowed = co_await self->roomAccess(user);
    if (self->closed_) co_return;
    auto current = self->topics_.find(topic);
    if (current == self->topics_.end() || current->second != user) continue;  // left or joined anew meanwhile
    if (allowed == true) continue;
    if (const Subscription* sub = self->services_.registry.find(self.get(), topic)) {
      const nlohmann::json joinRef = sub->joinRef;
      if (allowed.has_value()) {
        self->closeChannel(topic, joinRef, "Unauthorized: the room's credentials are no longer valid");
      } else {
        self->failChannel(topic, joinRef);
      }
    }
    self->topics_.erase(topic);
  }
}

asio::awaitable<void> RealtimeSession::handle(PhoenixMessage m) {
  if (m.topic == "phoenix" && m.event == "heartbeat") {
    reply(m, "ok", nlohmann::json::object());
    co_return;
  }
  if (m.event == "phx_join") {
    co_await join(m);
    co_return;
  }
  const Subscription* sub = services_.registry.find(this, m.topic);
  if (m.event == "phx_leave") {
    services_.registry.leave(this, m.topic);
    topics_.erase(m.topic);
    reply(m, "ok", nlohmann::json::object());
    co_return;
  }
  if (sub == nullptr) {
    // Phoenix answers pushes to a channel the socket has not joined this way.
    if (m.event != "access_token") reply(m, "error", {{"reason", "unmatched topic"}});
    co_return;
  }
  if (m.event == "access_token") {
    accessToken(m);
  } else if (m.event == "broadcast") {
    const auto& p = m.payload;
    if (p.is_object() && p.contains("event") && p["event"].is_string()) {
      const bool ack = sub->ack;
      const std::string meta = p.contains("meta") ? p["meta"].dump() : std::string();
      const std::string payload = p.contains("payload") ? p["payload"].dump() : std::string("{}");
      services_.registry.broadcast(*credentials_.roomId, this, m.topic, p["event"].get<std::string>(), payload, 1, meta,
                                   false);
      if (ack) reply(m, "ok", nlohmann::json::object());
    }
  } else if (m.event == "presence") {
    reply(m, "ok", nlohmann::json::object());
  }
}

void RealtimeSession::userBroadcast(const UserBroadcast& b) {
  const Subscription* sub = services_.registry.find(this, b.topic);
  if (sub == nullptr) return;
  const bool ack = sub->ack;
  services_.registry.broadcast(*credentials_.roomId, this, b.topic, b.event, b.payload, b.encoding, b.meta, true);
  if (ack) {
    PhoenixMessage m{b.joinRef, b.ref, b.topic, "broadcast", nullptr};
    reply(m, "ok", nlohmann::json::object());
  }
}

void RealtimeSession::accessToken(const PhoenixMessage& m) {
  // No reply, as on the hosted service. The API key, a null and an unchanged token are ignored.
  const auto& token = m.payload.is_object() ? m.payload.value("access_token", nlohmann::json(nullptr)) : nlohmann::json(nullptr);
  if (!token.is_string()) return;
  const std::string text = token.get<std::string>();
  if (text.rfind("sb_", 0) == 0 || services_.auth.isApiKey(text, RequestAuth::nowSeconds())) return;
  auto verified = services_.auth.verifyAccessToken(text, RequestAuth::nowSeconds());
  std::optional<std::string> message;
  if (auto* error = std::get_if<JwtError>(&verified)) {
    message = error->kind == JwtError::Kind::Expired
        ? "Token has expired " + std::to_string(error->secondsExpired) + " seconds ago"
        : "Invalid JWT: " + error->message();
  } else if (auto joined = topics_.find(m.topic);
             joined != topics_.end() && joined->second != subjectOf(std::get<nlohmann::json>(verified))) {
    // A refreshed token keeps its user; the channel was admitted for that user only.
    message = "Unauthorized: the token belongs to another user";
  }
  if (!message) return;
  const Subscription* sub = services_.registry.find(this, m.topic);
  const nlohmann::json joinRef = sub ? sub->joinRef : m.joinRef;
  closeChannel(m.topic, joinRef, *message);
  topics_.erase(m.topic);
}

asio::awaitable<void> RealtimeSession::join(const PhoenixMessage& m) {
  auto self = shared_from_this();
  const std::string subtopic = subtopicOf(m.topic);
  if (m.topic.rfind("realtime:", 0) != 0 || subtopic.empty()) {
    reply(m, "error", {{"reason", "TopicNameRequired: You must provide a topic name"}});
    co_return;
  }
  const nlohmann::json payload = m.payload.is_object() ? m.payload : nlohmann::json::object();
  const nlohmann::json config = objectField(payload, "config");

  // The channel token: a JWT we signed, or the API key (or nothing), meaning the socket's key.
  std::optional<std::string> user;
  if (auto token = payload.find("access_token"); token != payload.end() && token->is_string()) {
    const std::string text = token->get<std::string>();
    if (text.rfind("sb_", 0) != 0 && !services_.auth.isApiKey(text, RequestAuth::nowSeconds())) {
      auto verified = services_.auth.verifyAccessToken(text, RequestAuth::nowSeconds());
      if (auto* claims = std::get_if<nlohmann::json>(&verified)) user = subjectOf(*claims);
      if (auto* error = std::get_if<JwtError>(&verified)) {
        std::string reason = "InvalidJWTToken: ";
        if (error->kind == JwtError::Kind::Expired) {
          reason += "Token has expired " + std::to_string(error->secondsExpired) + " seconds ago";
        } else if (error->kind == JwtError::Kind::Malformed) {
          reason += "Fields `role` and `exp` are required in JWT";
        } else {
          reason += error->message();
        }
        reply(m, "error", {{"reason", reason}});
        co_return;
      }
    }
  }

  const std::string unauthorized =
      "Unauthorized: You do not have permissions to read from this Channel topic: " + subtopic;
  const auto allowed = co_await roomAccess(user);
  if (!allowed) {
    reply(m, "error", {{"reason", "UnableToConnectToProject: the relay database is unavailable"}});
    co_return;
  }
  if (!*allowed) {
    reply(m, "error", {{"reason", unauthorized}});
    co_return;
  }

  Subscription sub;
  sub.peer = this;
  sub.topic = m.topic;
  sub.joinRef = m.joinRef;
  const nlohmann::json broadcast = objectField(config, "broadcast");
  sub.self = flag(broadcast, "self");
  sub.ack = flag(broadcast, "ack");
  nlohmann::json echoed = nlohmann::json::array();
  const auto changes = config.find("postgres_changes");
  if (changes != config.end() && changes->is_array()) {
    for (const auto& params : *changes) {
      auto parsed = parseBinding(params);
      if (auto* error = std::get_if<std::string>(&parsed)) {
        reply(m, "error", {{"reason", *error}});
        co_return;
      }
      auto binding = std::get<ChangeBinding>(std::move(parsed));
      // A filter naming another room is refused outright; rows of other rooms never reach this
      // socket in any case.
      for (const auto& c : binding.conditions) {
        if (c.column != "room_id" || c.negate || c.op == "neq") continue;
        for (const auto& v : c.values) {
          if (v != *credentials_.roomId) {
            reply(m, "error", {{"reason", unauthorized}});
            co_return;
          }
        }
      }
      nlohmann::json entry = params;
      entry["id"] = binding.id;
      echoed.push_back(entry);
      sub.bindings.push_back(std::move(binding));
    }
  }
  const bool hasChanges = !sub.bindings.empty();
  services_.registry.join(*credentials_.roomId, std::move(sub));
  topics_[m.topic] = user;
  reply(m, "ok", {{"postgres_changes", echoed}});
  if (hasChanges) {
    sendText(encodeText(serializer_, m.joinRef, nullptr, m.topic, "system",
                        systemPayload("postgres_changes", "ok", "Subscribed to PostgreSQL", m.topic).dump()));
  }
}

}  // namespace qm::gateway
