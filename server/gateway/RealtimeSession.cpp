/*
 * Serves one realtime websocket. run accepts the upgrade, then reads frames one at a time and
 * hands each decoded Phoenix message to handle, which dispatches heartbeats, joins, leaves,
 * access_token pushes and broadcasts. Outgoing frames go through enqueue into outbox_, which a
 * single writeLoop coroutine drains. topics_ holds each joined channel's token and identity; join
 * and dropChannel keep it in step with the channel registry and the identity counter. expiryLoop
 * sleeps until the earliest token expiry plus grace, and expiryTimer_.cancel() wakes it whenever
 * that set changes. shutdown is idempotent, and run, writeLoop, expiryLoop and recheckAccess check
 * closed_ after their waits while holding a shared_ptr to the session.
 */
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

const Logger kRealtimeSessionLog{"RelayGateway: "};

// A client that stops reading must not make the gateway buffer without bound.
constexpr std::size_t kMaxQueuedFrames = 4096;
// Largest frame a client may send: a broadcast carries at most one envelope.
constexpr std::size_t kMaxInboundFrame = 1024 * 1024;

// Strips a leading "realtime:" once: "realtime:room-1" gives "room-1", and a topic without the
// prefix comes back unchanged. An rfind at position 0 is a starts-with test.
std::string subtopicOf(const std::string& topic) {
  constexpr std::string_view kPrefix = "realtime:";
  return topic.rfind(kPrefix, 0) == 0 ? topic.substr(kPrefix.size()) : topic;
}

// The payload of a "system" event, which names the channel by its subtopic as the client knows it.
nlohmann::json systemPayload(const std::string& extension, const char* status, const std::string& message,
                             const std::string& topic) {
  return {{"extension", extension}, {"status", status}, {"message", message}, {"channel", subtopicOf(topic)}};
}

// A member of a client's JSON object, or an empty object when it is absent or of another type.
nlohmann::json objectField(const nlohmann::json& parent, const char* name) {
  // Returns a copy, so a non-object parent such as a null payload yields {} instead of throwing on
  // find.
  if (!parent.is_object()) return nlohmann::json::object();
  auto it = parent.find(name);
  return it != parent.end() && it->is_object() ? *it : nlohmann::json::object();
}

// True only for a JSON boolean true; the string "true" or the number 1 counts as false.
bool flag(const nlohmann::json& parent, const char* name) {
  auto it = parent.find(name);
  return it != parent.end() && it->is_boolean() && it->get<bool>();
}

// The user a verified token was issued to.
std::optional<std::string> subjectOf(const nlohmann::json& claims) {
  // A token without a string sub has no user. Identity and room checks then treat it like the
  // socket's key.
  auto it = claims.find("sub");
  if (it == claims.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> expiryOf(const nlohmann::json& claims) {
  // A missing or non-numeric exp leaves the token without expiry, so expiryLoop never closes its
  // channel.
  auto it = claims.find("exp");
  if (it == claims.end() || !it->is_number()) return std::nullopt;
  return it->get<std::int64_t>();
}

std::string expiredText(std::int64_t secondsAgo) {
  return "Token has expired " + std::to_string(secondsAgo) + " seconds ago";
}

std::string unauthorizedReason(const std::string& topic) {
  return "Unauthorized: You do not have permissions to read from this Channel topic: " + subtopicOf(topic);
}

}  // namespace

// The expiry timer is bound to the websocket's executor, so its wait runs on the same loop as the
// rest of this session.
RealtimeSession::RealtimeSession(beast::tcp_stream stream, Serializer serializer, RoomCredentials credentials,
                                 RealtimeServices services)
    : ws_(std::move(stream)),
      serializer_(serializer),
      credentials_(std::move(credentials)),
      services_(services),
      expiryTimer_(ws_.get_executor()) {}

RealtimeSession::~RealtimeSession() {
  // Repeats what shutdown does, so that neither the registry nor the identity counter keeps a
  // pointer to this session once it is destroyed, whether or not shutdown ran.
  services_.registry.leaveAll(this);
  services_.identities.releaseAll(this);
}

void RealtimeSession::shutdown() {
  if (closed_) return;
  // closed_ is set first, so enqueue refuses frames from here on and later calls return at once.
  closed_ = true;
  services_.registry.leaveAll(this);
  services_.identities.releaseAll(this);
  // Cancelling the timer wakes expiryLoop, which sees closed_ and ends. Closing the socket makes
  // the pending read and write fail, which ends run and writeLoop.
  expiryTimer_.cancel();
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

asio::awaitable<void> RealtimeSession::run(Request upgrade) {
  // Keeps the session alive for the whole read loop, even after its other owners let go.
  auto self = shared_from_this();
  // The websocket's own timeouts below take over from the TCP stream's deadline.
  beast::get_lowest_layer(ws_).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(30);
  timeouts.idle_timeout = services_.config.socketIdle;  // silent sockets are dropped
  // With pings off, a socket that receives nothing within socketIdle is closed, so clients have to
  // keep sending heartbeats.
  timeouts.keep_alive_pings = false;
  ws_.set_option(timeouts);
  // A larger message fails the read, which ends the loop and the socket.
  ws_.read_message_max(kMaxInboundFrame);
  auto [acceptError] = co_await ws_.async_accept(upgrade, asio::as_tuple(asio::use_awaitable));
  // After a failed handshake nothing has been joined, so shutdown only closes the socket.
  if (acceptError) co_return shutdown();
  // Started only after a successful accept. It holds self, so the session outlives the loop.
  asio::co_spawn(ws_.get_executor(), expiryLoop(self), asio::detached);

  beast::flat_buffer buffer;
  while (!closed_) {
    auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    // got_text describes the message just read, so it is read before the next read.
    const bool binary = !ws_.got_text();
    std::string frame = beast::buffers_to_string(buffer.data());
    // The buffer is emptied each time, so every read yields exactly one message.
    buffer.consume(buffer.size());
    if (binary) {
      // Only 2.0.0 clients send binary, and only user broadcasts (kind 3).
      auto b = serializer_ == Serializer::V2 ? decodeUserBroadcastPush(frame) : std::nullopt;
      // Binary frames from a text-serializer client, and binary frames that do not decode, are
      // ignored without reply.
      if (b) userBroadcast(*b);
      continue;
    }
    auto message = decodeText(serializer_, frame);
    if (!message) continue;  // not a Phoenix frame (or nested too deep): nothing can be answered
    try {
      // Frames are handled in order: the next read starts only after this handler, including any
      // database check, has finished.
      co_await handle(std::move(*message));
    } catch (const std::exception& e) {
      // A frame of an unexpected shape is dropped; the socket and its other channels go on.
      kRealtimeSessionLog(std::string("realtime frame dropped: ") + e.what());
    }
  }
  // Reached on a read error or after a shutdown from elsewhere; a second shutdown call does
  // nothing.
  shutdown();
}

void RealtimeSession::sendText(std::string frame) { enqueue(false, std::move(frame)); }
void RealtimeSession::sendBinary(std::string frame) { enqueue(true, std::move(frame)); }

void RealtimeSession::enqueue(bool binary, std::string frame) {
  if (closed_) return;
  // At 4096 pending frames the peer counts as stalled. The whole socket is closed instead of
  // frames being dropped from the middle of the stream.
  if (outbox_.size() >= kMaxQueuedFrames) {
    kRealtimeSessionLog("dropping a realtime socket that does not read its frames");
    shutdown();
    return;
  }
  outbox_.emplace_back(binary, std::move(frame));
  // writing_ is true while a writeLoop runs, so at most one async_write is in flight on the
  // stream, as Beast requires. Frames queued meanwhile are picked up by the loop that is already
  // running.
  if (!writing_) {
    writing_ = true;
    asio::co_spawn(ws_.get_executor(), writeLoop(shared_from_this()), asio::detached);
  }
}

asio::awaitable<void> RealtimeSession::writeLoop(std::shared_ptr<RealtimeSession> self) {
  while (!self->outbox_.empty() && !self->closed_) {
    // The frame is moved into this coroutine, so its buffer lives here for as long as async_write
    // uses it.
    auto [binary, frame] = std::move(self->outbox_.front());
    self->outbox_.pop_front();
    // Sets the opcode of the next message to the frame's kind.
    self->ws_.binary(binary);
    auto [ec, n] = co_await self->ws_.async_write(asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
    if (ec) {
      self->shutdown();
      break;
    }
  }
  // No await lies between the failed emptiness check and this line. So no frame can be queued
  // unseen, and a later enqueue starts a fresh loop.
  self->writing_ = false;
}

void RealtimeSession::reply(const PhoenixMessage& m, const char* status, const nlohmann::json& response) {
  // The reply carries the push's join_ref, ref and topic, so the client can match it to its push.
  const nlohmann::json payload = {{"status", status}, {"response", response}};
  sendText(encodeText(serializer_, m.joinRef, m.ref, m.topic, "phx_reply", payload.dump()));
}

void RealtimeSession::closeChannel(const std::string& topic, const nlohmann::json& joinRef, const std::string& message) {
  // The reason goes out as a system error with a null ref. Then phx_close is sent, and the channel
  // is forgotten here and in the registry.
  sendText(encodeText(serializer_, joinRef, nullptr, topic, "system",
                      systemPayload("system", "error", message, topic).dump()));
  // The client accepts phx_close only with ref equal to the join ref (or null).
  sendText(encodeText(serializer_, joinRef, joinRef, topic, "phx_close", "{}"));
  dropChannel(topic);
}

void RealtimeSession::failChannel(const std::string& topic, const nlohmann::json& joinRef) {
  // Phoenix's "the channel crashed": clients join again after a back-off.
  sendText(encodeText(serializer_, joinRef, joinRef, topic, "phx_error", "{}"));
  dropChannel(topic);
}

void RealtimeSession::dropChannel(const std::string& topic) {
  // Leaves the registry even when topics_ has no entry, so the registry is cleaned either way.
  services_.registry.leave(this, topic);
  auto it = topics_.find(topic);
  if (it == topics_.end()) return;
  // Copied before erase, which would invalidate the reference into the map.
  const std::string identity = it->second.identity;
  topics_.erase(it);
  releaseIfUnused(identity);
}

void RealtimeSession::releaseIfUnused(const std::string& identity) {
  // The identity is released only when no remaining channel of this socket counts under it. For
  // example, two channels joined with the same user's token share one hold.
  for (const auto& [topic, channel] : topics_) {
    if (channel.identity == identity) return;
  }
  services_.identities.release(identity, this);
}

std::string RealtimeSession::identityOf(const ChannelToken& token) const {
  // The prefixes keep a user id from colliding with a room and device pair. A token without a user
  // in room r1 on device d1 gives "device r1 d1", and an absent room or device becomes empty.
  if (token.user) return "user " + *token.user;
  return "device " + credentials_.roomId.value_or("") + " " + credentials_.deviceId.value_or("");
}

asio::awaitable<std::optional<bool>> RealtimeSession::roomAccess(const std::optional<std::string>& user) {
  // Without a room there is nothing to check against, so every join is refused.
  if (!credentials_.roomId) co_return false;
  // The socket's room, relay token and device, plus the channel's user, go to the database
  // function as query parameters and not as SQL text.
  std::vector<std::optional<std::string>> params{credentials_.roomId, credentials_.token, credentials_.deviceId, user};
  PgResult r;
  try {
    r = co_await services_.pool.query("select qm_private.realtime_access($1, $2, $3, $4)", std::move(params));
  } catch (const std::exception& e) {
    kRealtimeSessionLog(std::string("realtime access check failed: ") + e.what());
    // A thrown query and a failed result both mean the database cannot tell. Callers treat that
    // differently from a plain refusal.
    co_return std::nullopt;
  }
  if (!r.ok() || r.rows() != 1) {
    kRealtimeSessionLog("realtime access check failed: " + r.message());
    co_return std::nullopt;
  }
  // The single boolean cell comes back as text, "t" for true; any other value counts as refused.
  co_return r.value(0, 0) == "t";
}

asio::awaitable<void> RealtimeSession::recheckAccess(std::shared_ptr<RealtimeSession> self) {
  // Each channel is checked for the user of its own token; the set may change while we wait.
  std::vector<std::pair<std::string, std::optional<std::string>>> mine;
  // A snapshot of topics and users, because topics_ may change during each await below.
  for (const auto& [topic, channel] : self->topics_) mine.emplace_back(topic, channel.token.user);
  for (const auto& [topic, user] : mine) {
    const auto allowed = co_await self->roomAccess(user);
    // The session may have shut down while the query ran.
    if (self->closed_) co_return;
    auto current = self->topics_.find(topic);
    if (current == self->topics_.end() || current->second.token.user != user) continue;  // left or joined anew meanwhile
    if (allowed == true) continue;
    const Subscription* sub = self->services_.registry.find(self.get(), topic);
    // Without a registry entry there is no join_ref to send to the client, so the channel is only
    // forgotten locally.
    if (sub == nullptr) {
      self->dropChannel(topic);
    } else if (allowed.has_value()) {
      self->closeChannel(topic, sub->joinRef, "Unauthorized: the room's credentials are no longer valid");
    } else {
      self->failChannel(topic, sub->joinRef);
    }
  }
}

asio::awaitable<void> RealtimeSession::expiryLoop(std::shared_ptr<RealtimeSession> self) {
  while (!self->closed_) {
    std::optional<std::int64_t> next;
    for (const auto& [topic, channel] : self->topics_) {
      // The earliest expiry over all channels. The first value seeds next, so expiries 1000 and
      // 900 give 900.
      if (channel.token.expiresAt) next = std::min(next.value_or(*channel.token.expiresAt), *channel.token.expiresAt);
    }
    if (next) {
      // The wake-up is set grace seconds past that expiry: 900 with a grace of 30 gives 930 on the
      // system clock. That is turned into a relative wait on the steady timer, and a time already
      // past fires at once.
      const auto due = std::chrono::system_clock::time_point(std::chrono::seconds(*next) + self->services_.config.tokenGrace);
      self->expiryTimer_.expires_after(
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(due - std::chrono::system_clock::now()));
    } else {
      // No channel expires, so the loop sleeps until a cancel wakes it.
      self->expiryTimer_.expires_at(asio::steady_timer::time_point::max());
    }
    // Joins and fresh tokens cancel the wait, so the next due time is computed anew.
    // A cancelled wait (a change, or the socket closing) is an ordinary wake-up.
    auto [cancelled] = co_await self->expiryTimer_.async_wait(asio::as_tuple(asio::use_awaitable));
    if (self->closed_) break;
    // Any error from the wait, not only a cancel, leads to a new computation of the due time.
    if (cancelled) continue;
    // Channels closed here leave topics_, so the next pass does not find them again.
    self->closeExpiredChannels();
  }
}

void RealtimeSession::closeExpiredChannels() {
  const auto now = RequestAuth::nowSeconds();
  std::vector<std::pair<std::string, std::int64_t>> expired;
  for (const auto& [topic, channel] : topics_) {
    const auto& exp = channel.token.expiresAt;
    // Uses the same threshold as the timer. With exp 900, grace 30 and now 931 the channel closes
    // and reports 31 seconds, counted from exp and not from the end of the grace.
    if (exp && now >= *exp + services_.config.tokenGrace.count()) expired.emplace_back(topic, now - *exp);
  }
  // Collected first and closed afterwards, because closeChannel erases from topics_ and would
  // break the iteration.
  for (const auto& [topic, secondsAgo] : expired) {
    const Subscription* sub = services_.registry.find(this, topic);
    // With no registry entry, the close frames carry a null join_ref.
    const nlohmann::json joinRef = sub ? sub->joinRef : nlohmann::json(nullptr);
    closeChannel(topic, joinRef, expiredText(secondsAgo));
  }
}

asio::awaitable<void> RealtimeSession::handle(PhoenixMessage m) {
  // Heartbeats on the phoenix topic are answered whatever the socket has joined.
  if (m.topic == "phoenix" && m.event == "heartbeat") {
    reply(m, "ok", nlohmann::json::object());
    co_return;
  }
  if (m.event == "phx_join") {
    co_await join(m);
    co_return;
  }
  // Looked up here, before the leave branch, but used only after it.
  const Subscription* sub = services_.registry.find(this, m.topic);
  if (m.event == "phx_leave") {
    // A leave is acknowledged even for a topic that was never joined.
    dropChannel(m.topic);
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
    // A broadcast without a string event is dropped silently, even when ack was requested.
    if (p.is_object() && p.contains("event") && p["event"].is_string()) {
      // The flag is copied before the registry is used again, so nothing reads through sub after
      // broadcast.
      const bool ack = sub->ack;
      // meta is passed on as JSON text, or empty when absent, and a missing payload becomes "{}".
      // roomId is set here: sub exists only after a join that roomAccess allowed, and roomAccess
      // refuses when there is no room.
      const std::string meta = p.contains("meta") ? p["meta"].dump() : std::string();
      const std::string payload = p.contains("payload") ? p["payload"].dump() : std::string("{}");
      services_.registry.broadcast(*credentials_.roomId, this, m.topic, p["event"].get<std::string>(), payload, 1, meta,
                                   false);
      if (ack) reply(m, "ok", nlohmann::json::object());
    }
  } else if (m.event == "presence") {
    // Presence pushes are acknowledged and otherwise ignored.
    reply(m, "ok", nlohmann::json::object());
  }
}

void RealtimeSession::userBroadcast(const UserBroadcast& b) {
  const Subscription* sub = services_.registry.find(this, b.topic);
  // A binary broadcast to a topic this socket has not joined is dropped without reply.
  if (sub == nullptr) return;
  const bool ack = sub->ack;
  services_.registry.broadcast(*credentials_.roomId, this, b.topic, b.event, b.payload, b.encoding, b.meta, true);
  if (ack) {
    // This message is built only to carry the push's refs into the ack.
    PhoenixMessage m{b.joinRef, b.ref, b.topic, "broadcast", nullptr};
    reply(m, "ok", nlohmann::json::object());
  }
}

std::optional<std::variant<RealtimeSession::ChannelToken, JwtError>> RealtimeSession::readToken(
    const nlohmann::json& payload) const {
  if (!payload.is_object()) return std::nullopt;
  auto token = payload.find("access_token");
  if (token == payload.end() || !token->is_string()) return std::nullopt;
  const std::string text = token->get<std::string>();
  // A token with the sb_ prefix, and the API key, both mean the socket's key. They yield nullopt,
  // just like no token at all.
  if (text.rfind("sb_", 0) == 0 || services_.auth.isApiKey(text, RequestAuth::nowSeconds())) return std::nullopt;
  auto verified = services_.auth.verifyAccessToken(text, RequestAuth::nowSeconds());
  // A failed verification is returned, not thrown, so each caller chooses how to report it.
  if (auto* error = std::get_if<JwtError>(&verified)) return *error;
  const auto& claims = std::get<nlohmann::json>(verified);
  return ChannelToken{subjectOf(claims), expiryOf(claims)};
}

void RealtimeSession::accessToken(const PhoenixMessage& m) {
  // No reply, as on the hosted service. The API key, a null and an unchanged token are ignored.
  const auto read = readToken(m.payload);
  // With no recognisable token, the channel keeps the token it has.
  if (!read) return;
  auto joined = topics_.find(m.topic);
  std::optional<std::string> message;
  // Any refused token closes the channel, with the reason as its message.
  if (const auto* error = std::get_if<JwtError>(&*read)) {
    message = error->kind == JwtError::Kind::Expired ? expiredText(error->secondsExpired) : "Invalid JWT: " + error->message();
  } else if (const auto& token = std::get<ChannelToken>(*read); joined != topics_.end()) {
    // The comparison includes absent users. A user's token sent to a channel that was joined with
    // the API key counts as another user and closes it.
    if (joined->second.token.user != token.user) {
      // A refreshed token keeps its user; the channel was admitted for that user only.
      message = "Unauthorized: the token belongs to another user";
    } else {
      joined->second.token.expiresAt = token.expiresAt;
      // Wakes expiryLoop so that it computes the next due time with the new expiry.
      expiryTimer_.cancel();
    }
  }
  if (!message) return;
  const Subscription* sub = services_.registry.find(this, m.topic);
  // The registry's join_ref is preferred; the push's own join_ref is the fallback.
  const nlohmann::json joinRef = sub ? sub->joinRef : m.joinRef;
  closeChannel(m.topic, joinRef, *message);
}

std::variant<Subscription, std::string> RealtimeSession::subscription(const PhoenixMessage& m,
                                                                      nlohmann::json& echoed) {
  // A missing or non-object config gives an empty object, so self and ack default to false.
  const nlohmann::json config = objectField(m.payload, "config");
  Subscription sub;
  sub.peer = this;
  sub.topic = m.topic;
  sub.joinRef = m.joinRef;
  const nlohmann::json broadcast = objectField(config, "broadcast");
  sub.self = flag(broadcast, "self");
  sub.ack = flag(broadcast, "ack");
  const auto changes = config.find("postgres_changes");
  // Without a postgres_changes array the subscription is for broadcasts only.
  if (changes == config.end() || !changes->is_array()) return sub;
  for (const auto& params : *changes) {
    auto parsed = parseBinding(params);
    // The first binding that fails to parse refuses the whole join.
    if (auto* error = std::get_if<std::string>(&parsed)) return *error;
    auto binding = std::get<ChangeBinding>(std::move(parsed));
    // A filter naming another room is refused outright; rows of other rooms never reach this
    // socket in any case.
    for (const auto& c : binding.conditions) {
      // Negated and neq conditions on room_id are skipped. Every value of any other room_id
      // condition has to equal the socket's room, or the join is refused.
      if (c.column != "room_id" || c.negate || c.op == "neq") continue;
      for (const auto& v : c.values) {
        if (v != *credentials_.roomId) return unauthorizedReason(m.topic);
      }
    }
    // The echo repeats the client's own entry with the binding's id added, in the same order as
    // the bindings.
    nlohmann::json entry = params;
    entry["id"] = binding.id;
    echoed.push_back(entry);
    sub.bindings.push_back(std::move(binding));
  }
  return sub;
}

asio::awaitable<void> RealtimeSession::join(const PhoenixMessage& m) {
  auto self = shared_from_this();
  const std::string subtopic = subtopicOf(m.topic);
  // Also refuses a bare "realtime:" topic, whose subtopic is empty.
  if (m.topic.rfind("realtime:", 0) != 0 || subtopic.empty()) {
    reply(m, "error", {{"reason", "TopicNameRequired: You must provide a topic name"}});
    co_return;
  }
  // The channel token: a JWT we signed, or the API key (or nothing), meaning the socket's key.
  ChannelToken token;
  // When there is no readable token, token stays empty: no user and no expiry.
  if (auto read = readToken(m.payload)) {
    if (const auto* error = std::get_if<JwtError>(&*read)) {
      std::string reason = "InvalidJWTToken: ";
      if (error->kind == JwtError::Kind::Expired) {
        reason += expiredText(error->secondsExpired);
      } else if (error->kind == JwtError::Kind::Malformed) {
        reason += "Fields `role` and `exp` are required in JWT";
      } else {
        reason += error->message();
      }
      reply(m, "error", {{"reason", reason}});
      co_return;
    }
    token = std::get<ChannelToken>(*read);
  }
  // Counted before the room is asked about, so that this answer says nothing about the room.
  if (!topics_.contains(m.topic) && topics_.size() >= services_.config.maxChannelsPerSocket) {
    reply(m, "error", {{"reason", "ChannelRateLimitReached: Too many channels"}});
    co_return;
  }

  // A database that cannot answer is reported as unavailable, not as a refusal.
  const auto allowed = co_await roomAccess(token.user);
  if (!allowed) {
    reply(m, "error", {{"reason", "UnableToConnectToProject: the relay database is unavailable"}});
    co_return;
  }
  if (!*allowed) {
    reply(m, "error", {{"reason", unauthorizedReason(m.topic)}});
    co_return;
  }
  nlohmann::json echoed = nlohmann::json::array();
  auto built = subscription(m, echoed);
  if (const auto* reason = std::get_if<std::string>(&built)) {
    reply(m, "error", {{"reason", *reason}});
    co_return;
  }
  // Only members get this far: a stranger never learns of a room from the identity limit.
  const std::string identity = identityOf(token);
  if (!services_.identities.hold(identity, this)) {
    reply(m, "error", {{"reason", "ConnectionRateLimitReached: Too many connected users"}});
    co_return;
  }
  auto sub = std::get<Subscription>(std::move(built));
  const bool hasChanges = !sub.bindings.empty();
  services_.registry.join(*credentials_.roomId, std::move(sub));
  // A join of a topic already joined replaces that channel, and what its token held.
  std::optional<std::string> previous;
  // The old channel's identity is saved before its entry is overwritten. It is released only if
  // the new channel counts under another identity and no other channel uses it.
  if (auto old = topics_.find(m.topic); old != topics_.end()) previous = old->second.identity;
  topics_[m.topic] = Channel{token, identity};
  if (previous && *previous != identity) releaseIfUnused(*previous);
  // Only a token with an expiry can bring the due time forward, so only then is expiryLoop woken.
  // If an expiring channel is replaced by one without expiry, the old wake-up finds nothing to
  // close.
  if (token.expiresAt) expiryTimer_.cancel();
  // The reply comes before the system message, so the client sees the join succeed first.
  reply(m, "ok", {{"postgres_changes", echoed}});
  if (hasChanges) {
    sendText(encodeText(serializer_, m.joinRef, nullptr, m.topic, "system",
                        systemPayload("postgres_changes", "ok", "Subscribed to PostgreSQL", m.topic).dump()));
  }
}

}  // namespace qm::gateway
