/*
 * Runs one channel of the Phoenix-style protocol over a socket from the factory. subscribe spawns
 * run, which opens the socket, sends phx_join, arms the join timeout, starts heartbeats, then
 * reads and dispatches frames until finished_ is set. handle routes each frame to join-reply,
 * change or broadcast handling. finish is the path that ends the channel with a reported status;
 * close ends it without one after sending phx_leave. Writes are serialized through the writes_
 * lane, and spawned callbacks hold shared_from_this so the object outlives the work they wait on.
 */
#include "relay/RealtimeChannel.h"

#include <boost/asio/co_spawn.hpp>

#include "util/Log.h"

namespace qm {
namespace {

const Logger kRealtimeChannelLog{"SyncService: "};

// The fields of a row subscription that the relay echoes back in its join reply.
bool sameBinding(const nlohmann::json& ours, const nlohmann::json& theirs) {
  for (const char* key : {"event", "schema", "table", "filter"}) {
    const auto a = ours.find(key);
    const auto b = theirs.find(key);
    const bool aSet = a != ours.end() && !a->is_null();
    const bool bSet = b != theirs.end() && !b->is_null();
    if (aSet != bSet) return false;
    if (aSet && *a != *b) return false;
  }
  return true;
}

}  // namespace

const char* RealtimeChannel::toString(Status status) {
  switch (status) {
    case Status::Subscribed: return "SUBSCRIBED";
    case Status::ChannelError: return "CHANNEL_ERROR";
    case Status::TimedOut: return "TIMED_OUT";
    case Status::Closed: return "CLOSED";
  }
  return "UNKNOWN";
}

// The constructor is private so every instance is owned by a shared_ptr, which the
// shared_from_this calls in subscribe, run, heartbeat, finish and close require.
std::shared_ptr<RealtimeChannel> RealtimeChannel::create(boost::asio::any_io_executor executor,
                                                         MessageSocketFactory openSocket, Config config,
                                                         Handlers handlers) {
  return std::shared_ptr<RealtimeChannel>(
      new RealtimeChannel(std::move(executor), std::move(openSocket), std::move(config), std::move(handlers)));
}

RealtimeChannel::RealtimeChannel(boost::asio::any_io_executor executor, MessageSocketFactory openSocket,
                                 Config config, Handlers handlers)
    : executor_(executor),
      openSocket_(std::move(openSocket)),
      config_(std::move(config)),
      handlers_(std::move(handlers)),
      heartbeatTimer_(executor),
      joinTimer_(executor) {}

RealtimeChannel::~RealtimeChannel() = default;

void RealtimeChannel::subscribe() {
  // An exception escaping run ends the channel with ChannelError. finish ignores it if the channel
  // has already ended.
  boost::asio::co_spawn(executor_, run(), [self = shared_from_this()](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      self->finish(Status::ChannelError, e.what());
    }
  });
}

boost::asio::awaitable<void> RealtimeChannel::run() {
  auto self = shared_from_this();  // the channel lives as long as its socket is read
  std::string failure;
  try {
    socket_ = co_await openSocket_();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    finish(Status::ChannelError, failure);
    co_return;
  }
  if (finished_) {  // closed while the socket was opening
    co_await socket_->close();
    co_return;
  }

  // The join frame uses its own ref as its join ref, so its answer is the phx_reply whose ref
  // equals joinRef_. Refs count up from "1".
  joinRef_ = nextRef();
  // Fires finish(TimedOut) unless handleJoinReply cancels it on success.
  joinTimer_.arm(config_.joinTimeout, [this] { finish(Status::TimedOut, "join timed out"); });
  heartbeatTimer_.start(config_.heartbeatInterval, [this] { heartbeat(); });
  PhoenixMessage join{joinRef_, joinRef_, config_.topic, std::string("phx_join"), config_.joinPayload};
  co_await send(std::move(join));

  while (!finished_) {
    std::string text;
    try {
      text = co_await socket_->read();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // Checked before the failure, so a read broken by finish or close closing the socket reports
    // nothing further.
    if (finished_) break;
    if (!failure.empty()) {
      finish(Status::ChannelError, "socket closed: " + failure);
      break;
    }
    // Frames that do not decode are dropped and the loop goes on.
    const auto message = decodePhoenix(text);
    if (message) handle(*message);
  }
}

boost::asio::awaitable<void> RealtimeChannel::send(PhoenixMessage message) {
  const std::string text = encodePhoenix(message);
  // Capturing text by reference holds because send awaits the lane's run. A missing socket throws
  // into the awaiting caller.
  co_await writes_.run([this, &text]() -> boost::asio::awaitable<void> {
    if (!socket_) throw std::runtime_error("channel has no socket");
    co_await socket_->write(text);
  });
}

void RealtimeChannel::handle(const PhoenixMessage& message) {
  // Topic "phoenix" carries heartbeat replies. A matching ref clears the pending heartbeat, so the
  // next tick may send another.
  if (message.topic == "phoenix") {
    if (message.event == "phx_reply" && message.ref && message.ref == pendingHeartbeat_) pendingHeartbeat_.reset();
    return;
  }
  if (message.topic != config_.topic) return;
  // Frames of an earlier join of the same topic are outdated.
  if (message.joinRef && *message.joinRef != joinRef_) return;

  if (message.event == "phx_reply") {
    // Only the first reply to the join is handled. Replies to other refs, such as broadcasts, are
    // ignored.
    if (message.ref == joinRef_ && !subscribed_) handleJoinReply(message.payload);
  } else if (message.event == "phx_close") {
    // A frame with no ref, or with the join's ref, ends the channel.
    if (!message.ref || *message.ref == joinRef_) finish(Status::Closed, "");
  } else if (message.event == "phx_error") {
    if (!message.ref || *message.ref == joinRef_) finish(Status::ChannelError, "channel error: transport failure");
  } else if (message.event == "postgres_changes") {
    handleChange(message.payload);
  } else if (message.event == "broadcast") {
    const auto& payload = message.payload;
    // The broadcast's "event" must be a string. A missing inner payload is passed on as null.
    if (!payload.is_object()) return;
    const auto event = payload.find("event");
    if (event == payload.end() || !event->is_string()) return;
    const auto inner = payload.find("payload");
    if (handlers_.onBroadcast) {
      handlers_.onBroadcast(event->get<std::string>(), inner == payload.end() ? nlohmann::json() : *inner);
    }
  } else if (message.event == "system") {
    // System frames are only logged, and only when their status is "error".
    if (message.payload.is_object() && message.payload.value("status", "") == "error") {
      kRealtimeChannelLog("realtime system error: " + message.payload.value("message", std::string()));
    }
  }
}

// A non-"ok" status ends the channel with the response's string reason, or the dumped response
// ("{}" when none came). On "ok", the relay's postgres_changes must match ours in count and in
// order, and their ids are kept. When the response lists no postgres_changes, changeIds_ stays
// empty and every INSERT is accepted.
void RealtimeChannel::handleJoinReply(const nlohmann::json& payload) {
  const std::string status = payload.is_object() ? payload.value("status", "") : "";
  const nlohmann::json response =
      payload.is_object() && payload.contains("response") ? payload["response"] : nlohmann::json::object();
  if (status != "ok") {
    std::string reason = response.is_object() && response.contains("reason") && response["reason"].is_string()
                             ? response["reason"].get<std::string>()
                             : response.dump();
    finish(Status::ChannelError, reason);
    return;
  }
  const nlohmann::json ours = config_.joinPayload.is_object() && config_.joinPayload.contains("config")
                                  ? config_.joinPayload["config"].value("postgres_changes", nlohmann::json::array())
                                  : nlohmann::json::array();
  changeIds_.clear();
  if (response.is_object() && response.contains("postgres_changes")) {
    const auto& theirs = response["postgres_changes"];
    if (!theirs.is_array() || theirs.size() != ours.size()) {
      finish(Status::ChannelError, "mismatch between server and client bindings for postgres changes");
      return;
    }
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (!theirs[i].is_object() || !sameBinding(ours[i], theirs[i])) {
        finish(Status::ChannelError, "mismatch between server and client bindings for postgres changes");
        return;
      }
      changeIds_.push_back(theirs[i].value("id", nlohmann::json()));
    }
  }
  // Only a fully matched reply cancels the timeout and reports Subscribed.
  joinTimer_.cancel();
  subscribed_ = true;
  if (handlers_.onStatus) handlers_.onStatus(Status::Subscribed, "");
}

// Only INSERTs with an object record are passed on. When ids are known, the frame's ids must
// include one of ours: with changeIds_ [7], ids [3,7] passes, while [3] or missing ids are
// dropped.
void RealtimeChannel::handleChange(const nlohmann::json& payload) {
  if (!payload.is_object() || !handlers_.onInsert) return;
  const auto data = payload.find("data");
  if (data == payload.end() || !data->is_object()) return;
  if (data->value("type", "") != "INSERT") return;
  if (!changeIds_.empty()) {
    const auto ids = payload.find("ids");
    if (ids == payload.end() || !ids->is_array()) return;
    const bool ours = std::any_of(ids->begin(), ids->end(), [this](const nlohmann::json& id) {
      return std::find(changeIds_.begin(), changeIds_.end(), id) != changeIds_.end();
    });
    if (!ours) return;
  }
  const auto record = data->find("record");
  if (record != data->end() && record->is_object()) handlers_.onInsert(*record);
}

void RealtimeChannel::heartbeat() {
  if (finished_) return;
  // A heartbeat still unanswered when the next tick fires ends the channel, so each reply must
  // arrive within one heartbeatInterval (25 s by default).
  if (pendingHeartbeat_) {
    finish(Status::ChannelError, "heartbeat timeout");
    return;
  }
  pendingHeartbeat_ = nextRef();
  // Spawned detached because heartbeat is a plain callback. The completion handler holds the
  // channel alive until the write ends.
  boost::asio::co_spawn(executor_, send(PhoenixMessage{std::nullopt, pendingHeartbeat_, "phoenix", "heartbeat",
                                                       nlohmann::json::object()}),
                        [self = shared_from_this()](std::exception_ptr) {
                          // A failed write shows up as a failed read; nothing to do here.
                        });
}

// finished_ is set first, so re-entrant calls return early, for example from a read failing
// because this close is under way. The close is spawned because finish is not a coroutine.
// onStatus comes last, once the state is settled.
void RealtimeChannel::finish(Status status, const std::string& error) {
  if (finished_) return;
  finished_ = true;
  subscribed_ = false;
  heartbeatTimer_.stop();
  joinTimer_.cancel();
  if (socket_) {
    boost::asio::co_spawn(executor_, socket_->close(), [self = shared_from_this()](std::exception_ptr) {});
  }
  if (handlers_.onStatus) handlers_.onStatus(status, error);
}

// Sent under the current join ref with a fresh ref. The body wraps the event and payload as the
// protocol's broadcast object.
boost::asio::awaitable<void> RealtimeChannel::broadcast(std::string event, nlohmann::json payload) {
  if (!subscribed_) throw std::runtime_error("Realtime channel is not subscribed");
  nlohmann::json body = {{"type", "broadcast"}, {"event", std::move(event)}, {"payload", std::move(payload)}};
  PhoenixMessage message{joinRef_, nextRef(), config_.topic, std::string("broadcast"), std::move(body)};
  co_await send(std::move(message));
}

boost::asio::awaitable<void> RealtimeChannel::close() {
  auto self = shared_from_this();
  // phx_leave is sent only if the channel had not ended and a join was sent (joinRef_ is
  // non-empty).
  const bool wasLive = !finished_ && socket_ && !joinRef_.empty();
  // Setting finished_ here makes later finish calls return early, which is why no status follows
  // close. The run loop stops after its pending read returns.
  finished_ = true;
  subscribed_ = false;
  heartbeatTimer_.stop();
  joinTimer_.cancel();
  if (wasLive) {
    try {
      PhoenixMessage leave{joinRef_, nextRef(), config_.topic, std::string("phx_leave"), nlohmann::json::object()};
      co_await send(std::move(leave));
    } catch (const std::exception&) {
      // Leaving is a courtesy; the socket closes either way.
    }
  }
  if (socket_) co_await socket_->close();
}

}  // namespace qm
