#include "RealtimeSession.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "util/Log.h"

namespace qm::relay {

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
    if (!message) continue;  // not a Phoenix frame: nothing can be answered
    co_await handle(std::move(*message));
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

asio::awaitable<bool> RealtimeSession::roomAccess() {
  if (!credentials_.roomId) co_return false;
  std::vector<std::optional<std::string>> params{credentials_.roomId, credentials_.token, credentials_.deviceId};
  auto r = co_await services_.pool.query("select qm_private.realtime_access($1, $2, $3)", std::move(params));
  co_return r.ok() && r.rows() == 1 && r.value(0, 0) == "t";
}

asio::awaitable<void> RealtimeSession::recheckAccess(std::shared_ptr<RealtimeSession> self) {
  bool allowed = false;
  try {
    allowed = co_await self->roomAccess();
  } catch (const std::exception& e) {
    logLine(std::string("realtime access recheck failed: ") + e.what());
    co_return;  // keep the channels; the next change notification checks again
  }
  if (allowed || self->closed_ || !self->credentials_.roomId) co_return;
  const std::vector<std::string> mine(self->topics_.begin(), self->topics_.end());
  for (const auto& topic : mine) {
    if (const Subscription* sub = self->services_.registry.find(self.get(), topic)) {
      const nlohmann::json joinRef = sub->joinRef;
      self->closeChannel(topic, joinRef, "Unauthorized: the room's credentials are no longer valid");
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
  if (auto* error = std::get_if<JwtError>(&verified)) {
    const Subscription* sub = services_.registry.find(this, m.topic);
    const nlohmann::json joinRef = sub ? sub->joinRef : m.joinRef;
    const std::string message = error->kind == JwtError::Kind::Expired
        ? "Token has expired " + std::to_string(error->secondsExpired) + " seconds ago"
        : "Invalid JWT: " + error->message();
    closeChannel(m.topic, joinRef, message);
    topics_.erase(m.topic);
  }
}

asio::awaitable<void> RealtimeSession::join(const PhoenixMessage& m) {
  auto self = shared_from_this();
  const std::string subtopic = subtopicOf(m.topic);
  if (m.topic.rfind("realtime:", 0) != 0 || subtopic.empty()) {
    reply(m, "error", {{"reason", "TopicNameRequired: You must provide a topic name"}});
    co_return;
  }
  const nlohmann::json payload = m.payload.is_object() ? m.payload : nlohmann::json::object();
  const nlohmann::json config = payload.value("config", nlohmann::json::object());

  // The channel token: a JWT we signed, or the API key (or nothing), meaning the socket's key.
  if (auto token = payload.find("access_token"); token != payload.end() && token->is_string()) {
    const std::string text = token->get<std::string>();
    if (text.rfind("sb_", 0) != 0 && !services_.auth.isApiKey(text, RequestAuth::nowSeconds())) {
      auto verified = services_.auth.verifyAccessToken(text, RequestAuth::nowSeconds());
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
  bool allowed = false;
  try {
    allowed = co_await roomAccess();
  } catch (const std::exception& e) {
    logLine(std::string("realtime join check failed: ") + e.what());
    reply(m, "error", {{"reason", "UnableToConnectToProject: the relay database is unavailable"}});
    co_return;
  }
  if (!allowed) {
    reply(m, "error", {{"reason", unauthorized}});
    co_return;
  }

  Subscription sub;
  sub.peer = this;
  sub.topic = m.topic;
  sub.joinRef = m.joinRef;
  const nlohmann::json broadcast = config.value("broadcast", nlohmann::json::object());
  sub.self = broadcast.is_object() && broadcast.value("self", false);
  sub.ack = broadcast.is_object() && broadcast.value("ack", false);
  nlohmann::json echoed = nlohmann::json::array();
  const nlohmann::json changes = config.value("postgres_changes", nlohmann::json::array());
  if (changes.is_array()) {
    for (const auto& params : changes) {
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
  topics_.insert(m.topic);
  reply(m, "ok", {{"postgres_changes", echoed}});
  if (hasChanges) {
    sendText(encodeText(serializer_, m.joinRef, nullptr, m.topic, "system",
                        systemPayload("postgres_changes", "ok", "Subscribed to PostgreSQL", m.topic).dump()));
  }
}

}  // namespace qm::relay
