// SyncService: the realtime channel of the active room.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "crypto/CryptoService.h"
#include "crypto/RelayCredentials.h"
#include "network/TorStatus.h"
#include "relay/ReconnectBackoff.h"
#include "relay/RelayClient.h"
#include "relay/SyncService.h"
#include "util/BoundedJson.h"
#include "util/Spawn.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;

// Turns an optional secret into the optional view that maskDeviceId takes.
std::optional<std::string_view> view(const std::optional<std::string>& secret) {
  return secret ? std::optional<std::string_view>(*secret) : std::nullopt;
}

// Strings come back raw, null comes back empty, and anything else comes back as its JSON text; the
// number 42 gives "42".
std::string textOf(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

// "room_" + the room id in lower case with "_" for "-", then "_" + a suffix that changes with
// the relay secret, so that a re-keyed room never shares a topic with its old credentials.
std::string channelName(const std::string& room, const std::optional<std::string>& secret) {
  // Example: room "AB-cd" with no secret gives "room_ab_cd_plain"; with a secret, the suffix is
  // the first 16 characters of relayAuth(secret).
  std::string name = "room_";
  for (const char c : room) name.push_back(c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  name += "_";
  name += secret ? crypto::relayAuth(*secret).substr(0, 16) : std::string("plain");
  return name;
}

}  // namespace

// Returns true at once when the room, device, participant and secret all match and the channel is
// already connected. Otherwise runConnect runs on the write lane, so a connect waits behind queued
// write calls and they wait behind it.
asio::awaitable<bool> SyncService::connect(std::string room, std::string deviceId,
                                           std::optional<std::string> participantId,
                                           std::optional<std::string> relaySecret) {
  const bool unchanged = activeRoom_ == room && channelDevice_ == deviceId && participantId_ == participantId &&
                         activeSecret_ == relaySecret && state() == SyncConnectionState::connected;
  if (unchanged) co_return true;
  auto connectTask = [this, room, deviceId, participantId, relaySecret]() {
    return runConnect(room, deviceId, participantId, relaySecret);
  };
  co_return co_await writeLane_.run(std::move(connectTask));
}

// Records the new active room, device, secret and masked id before any relay call, so the headers
// are already switched even if the connect fails. With a secret it first publishes the room, then
// subscribes under the relay call limit.
asio::awaitable<bool> SyncService::runConnect(std::string room, std::string deviceId,
                                              std::optional<std::string> participantId,
                                              std::optional<std::string> relaySecret) {
  state_.request(SyncConnectionState::connecting);
  activeRoom_ = room;
  channelDevice_ = deviceId;
  activeSecret_ = relaySecret;
  participantId_ = participantId;
  // The masked id depends on the secret, so a re-keyed room gives the same device a different
  // masked id.
  maskedDeviceId_ = crypto::maskDeviceId(deviceId, view(relaySecret));
  setActiveHeaders();
  std::string failure;
  try {
    if (relaySecret) {
      co_await ensureIdentity();
      const json params = {{"p_quota_id", quotaId_.value_or("")},
                           {"p_room_id", room},
                           {"p_device_id", *maskedDeviceId_},
                           {"p_relay_auth", crypto::relayAuthDigest(*relaySecret)}};
      // The publish goes straight to the relay client here, since this already runs inside the
      // write lane.
      co_await relay_->rpc("publish_room", params, roomHeaders(room, relaySecret, deviceId));
    }
    // A subscribe that outlives relayCallLimit throws here and ends in the error state below.
    const bool subscribed = co_await withTimeout(subscribe(), timings_.relayCallLimit);
    co_return subscribed;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Any failure leaves the error state and is rethrown as a runtime_error that carries only the
  // message text.
  state_.request(SyncConnectionState::error);
  throw std::runtime_error(failure);
}

// Sets the active room's headers as relay defaults for later REST calls and keeps a copy for the
// realtime socket. Without an active room it changes nothing.
void SyncService::setActiveHeaders() {
  if (!activeRoom_) return;
  const std::string auth = crypto::relayAuth(activeSecret_.value_or(""));
  relay_->setDefaultHeader("x-room-id", *activeRoom_);
  relay_->setDefaultHeader("x-relay-auth", auth);
  if (maskedDeviceId_) relay_->setDefaultHeader("x-device-id", *maskedDeviceId_);
  // The relay admits a channel only for a member of the room, as it does every REST call.
  socketHeaders_ = {{"x-room-id", *activeRoom_}, {"x-relay-auth", auth}};
  if (maskedDeviceId_) socketHeaders_.emplace_back("x-device-id", *maskedDeviceId_);
}

// Removes all three defaults and the socket copy, so later calls carry no room identity.
void SyncService::clearActiveHeaders() {
  relay_->removeDefaultHeader("x-room-id");
  relay_->removeDefaultHeader("x-relay-auth");
  relay_->removeDefaultHeader("x-device-id");
  socketHeaders_.clear();
}

// Replaces the channel and waits for the first settle. It arms a watchdog, drops the old channel,
// builds and subscribes a new one, then sleeps on a timer that settle cancels. It gives true only
// when the channel reports Subscribed.
asio::awaitable<bool> SyncService::subscribe() {
  if (!activeRoom_ || !channelDevice_) co_return false;
  state_.request(SyncConnectionState::connecting);

  // The timer's deadline is the maximum time point, so it never fires on its own; only settle's
  // cancel wakes the waiter.
  struct Outcome {
    explicit Outcome(asio::any_io_executor ex) : wake(ex, std::chrono::steady_clock::time_point::max()) {}
    asio::steady_timer wake;
    std::optional<bool> result;
  };
  // Shared so that the watchdog and the channel's status handler, which may run after this
  // coroutine returns, can still settle it.
  auto outcome = std::make_shared<Outcome>(executor_);
  auto settle = [outcome](bool ok) {
    // Only the first settle counts; a later success or failure from the watchdog or the channel is
    // ignored.
    if (outcome->result) return;
    outcome->result = ok;
    outcome->wake.cancel();
  };
  // If the channel is still connecting when the watchdog fires, the wait ends with false and a
  // backoff reconnect is scheduled.
  connectWatchdog_.arm(timings_.connectWatchdog, [this, settle] {
    if (state() != SyncConnectionState::connecting) return;
    settle(false);
    reconnect(false);
  });

  // The old channel's generation is bumped here, so its late events cannot reach the handlers
  // meant for the new one.
  co_await dropChannel(timings_.channelCloseLimit);
  // The join carries the sign-in's token: the relay ties the room's masked device id to its user.
  const std::string token = co_await relay_->accessToken();
  std::string failure;
  try {
    channel_ = makeChannel(settle, token);
    channel_->subscribe();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A channel that cannot be created or subscribed is treated like a channel error: error state,
  // backoff reconnect, false.
  if (!failure.empty()) {
    state_.request(SyncConnectionState::error);
    reconnect(false);
    co_return false;
  }
  // as_tuple turns the cancellation that settle causes into a returned value instead of an
  // exception.
  co_await outcome->wake.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return outcome->result.value_or(false);
}

// Builds a channel for the active room. Its handlers are tied to a new generation number and to
// the service's alive token.
std::shared_ptr<RealtimeChannel> SyncService::makeChannel(std::function<void(bool)> settle,
                                                          const std::string& accessToken) {
  const std::string room = *activeRoom_;
  const std::uint64_t generation = ++channelGeneration_;
  std::weak_ptr<bool> alive = alive_;
  // Handlers ignore a channel that has been replaced, and a service that is gone.
  const auto current = [this, alive, generation] { return !alive.expired() && generation == channelGeneration_; };

  RealtimeChannel::Handlers handlers;
  handlers.onInsert = [this, current](const json& row) {
    if (current()) onRow(row);
  };
  handlers.onBroadcast = [this, current](const std::string& event, const json& payload) {
    if (current()) onBroadcast(event, payload);
  };
  handlers.onStatus = [this, current, settle](RealtimeChannel::Status status, const std::string& error) {
    if (current()) onChannelStatus(status, error, settle);
  };

  // Own broadcasts are not echoed back, broadcasts are not acked and presence is off. Row inserts
  // are heard only for this room's messages.
  json config = {
      {"broadcast", {{"self", false}, {"ack", false}}},
      {"presence", {{"key", ""}, {"enabled", false}}},
      {"postgres_changes",
       json::array({{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}, {"filter", "room_id=eq." + room}}})},
      {"private", false}};
  RealtimeChannel::Config channelConfig{"realtime:" + channelName(room, activeSecret_),
                                        json{{"config", std::move(config)}, {"access_token", accessToken}},
                                        timings_.channelJoinTimeout, timings_.phoenixHeartbeat};
  auto relay = relay_;
  // The socket headers are copied now; a later setActiveHeaders does not change what this
  // channel's socket sends.
  auto headers = socketHeaders_;
  // The socket is opened when the channel subscribes.
  MessageSocketFactory open = [relay, headers, channelConfig]() mutable -> asio::awaitable<std::unique_ptr<MessageSocket>> {
    co_return co_await relay->realtimeSockets(headers)();
  };
  auto channel = RealtimeChannel::create(executor_, std::move(open), std::move(channelConfig), std::move(handlers));
  return channel;
}

// Subscribed ends the watchdog, resets the backoff, marks the service connected, starts the
// heartbeat and settles with true. Every other status settles with false and schedules a backoff
// reconnect.
void SyncService::onChannelStatus(RealtimeChannel::Status status, const std::string& error,
                                  const std::function<void(bool)>& settle) {
  log::debug(std::string("[REALTIME-RAW] Channel Status: ") + RealtimeChannel::toString(status) + " | Error: " + error);
  if (status == RealtimeChannel::Status::Subscribed) {
    connectWatchdog_.cancel();
    // Zero attempts means the next reconnect after a failure starts again from the first backoff
    // step.
    attempts_ = 0;
    state_.request(SyncConnectionState::connected);
    startHeartbeat();
    settle(true);
    return;
  }
  // An error, a time-out or a close by the relay: the channel is finished; try again later.
  state_.request(SyncConnectionState::error);
  settle(false);
  reconnect(false);
}

// Unlike dropChannel, this returns at once. The close runs detached under the given limit, and its
// errors and time-outs are ignored.
void SyncService::closeChannel(std::chrono::milliseconds limit) {
  if (!channel_) return;
  auto old = std::move(channel_);
  ++channelGeneration_;
  spawnDetached(executor_, [](std::shared_ptr<RealtimeChannel> channel, std::chrono::milliseconds l) -> asio::awaitable<void> {
    try {
      co_await withTimeout(channel->close(), l);
    } catch (const std::exception&) {
    }
  }(std::move(old), limit), "SyncService: closing channel");
}

// Schedules a fresh subscribe. It does nothing while Tor is starting or in error, or without an
// active room and device. It cancels any pending reconnect and pong wait and reapplies the
// headers. Then it resubscribes now, or after a backoff that grows with attempts_.
void SyncService::reconnect(bool immediate, bool teardown) {
  if (tor_) {
    const TorState torState = tor_->state();
    if (torState == TorState::starting || torState == TorState::error) return;
  }
  if (!activeRoom_ || !channelDevice_) return;
  reconnectTimer_.cancel();
  pongWait_.cancel();
  setActiveHeaders();

  std::weak_ptr<bool> alive = alive_;
  // With teardown, the current channel is closed and the state set to disconnected before the new
  // subscribe. The subscribe is spawned detached because this method cannot await.
  auto resubscribe = [this, alive, teardown] {
    if (alive.expired()) return;
    if (teardown) {
      closeChannel(timings_.channelCloseLimit);
      state_.request(SyncConnectionState::disconnected);
    }
    spawnDetached(executor_, [](SyncService* self, std::weak_ptr<bool> token) -> asio::awaitable<void> {
      if (token.expired()) co_return;
      (void)co_await self->subscribe();
    }(this, alive), "SyncService: subscribe");
  };
  if (immediate) {
    // An immediate reconnect restarts the backoff count.
    attempts_ = 0;
    resubscribe();
    return;
  }
  // attempts_ grows only when the delayed resubscribe actually runs, so the next delay is computed
  // from one more attempt.
  reconnectTimer_.arm(reconnectDelay(attempts_, timings_.reconnectBackoffUnit, timings_.reconnectBackoffCap),
                      [this, resubscribe] {
                        ++attempts_;
                        resubscribe();
                      });
}

// Timers are stopped and the active room cleared before the channel is dropped. A reconnect or
// heartbeat that fires during the close then finds no room and does nothing.
asio::awaitable<void> SyncService::leaveRoom() {
  reconnectTimer_.cancel();
  connectWatchdog_.cancel();
  heartbeatTimer_.stop();
  clearActiveHeaders();
  activeRoom_.reset();
  activeSecret_.reset();
  co_await dropChannel(timings_.channelCloseLimit);
  state_.request(SyncConnectionState::disconnected);
}

// A request for any other room leaves the current channel alone.
asio::awaitable<void> SyncService::closeChannelIfActive(std::string room) {
  if (activeRoom_ != room) co_return;
  co_await dropChannel(timings_.channelCloseIfActiveLimit);
}

// Awaits the close under closeLimit; whether it closes or times out, the channel is gone
// afterwards.
asio::awaitable<void> SyncService::dropChannel(Millis closeLimit) {
  if (!channel_) co_return;
  auto old = std::move(channel_);
  // Events still queued from the old channel carry its generation and are ignored.
  ++channelGeneration_;
  try {
    co_await withTimeout(old->close(), closeLimit);
  } catch (const std::exception&) {
    // A channel that does not close in time is dropped all the same.
  }
}

bool SyncService::isConnectedTo(const std::string& room) const {
  return state() == SyncConnectionState::connected && activeRoom_ == room;
}

// Throws when no channel exists; a channel that exists but is not subscribed is passed the
// broadcast anyway.
asio::awaitable<void> SyncService::broadcast(std::string event, json payload) {
  if (!channel_) throw std::runtime_error("No realtime channel is open");
  co_await channel_->broadcast(std::move(event), std::move(payload));
}

// Silently skipped unless connected to exactly this room with a channel.
asio::awaitable<void> SyncService::sendPong(std::string room) {
  if (state() != SyncConnectionState::connected || activeRoom_ != room || !channel_) co_return;
  const json payload = {{"type", "pong"}, {"device_id", maskedDeviceId_.value_or("")}, {"room_id", room},
                        {"ts", toUnixMillis(clock_.now())}};
  co_await channel_->broadcast("pong", payload);
}

// On each heartbeat tick it broadcasts a ping from the masked device and arms the pong wait. If
// the wait expires while still connected, it reconnects with backoff. A received ping or pong, or
// a verified envelope, cancels the wait.
void SyncService::startHeartbeat() {
  pongWait_.cancel();
  heartbeatTimer_.start(timings_.heartbeatInterval, [this] {
    // Once the service is no longer connected, the heartbeat stops itself; the next Subscribed
    // status starts it again.
    if (state() != SyncConnectionState::connected) {
      heartbeatTimer_.stop();
      return;
    }
    if (!channel_ || !activeRoom_) return;
    const json ping = {{"type", "ping"}, {"device_id", maskedDeviceId_.value_or("")}, {"room_id", *activeRoom_},
                       {"ts", toUnixMillis(clock_.now())}};
    // The channel pointer is copied into the detached ping, so the ping keeps that channel alive
    // even if channel_ is replaced meanwhile.
    spawnDetached(executor_, [](std::shared_ptr<RealtimeChannel> channel, json payload) -> asio::awaitable<void> {
      try {
        co_await channel->broadcast("ping", std::move(payload));
      } catch (const std::exception&) {
        // An unsent ping is answered by nobody; the pong wait below notices.
      }
    }(channel_, ping), "SyncService: ping");
    pongWait_.arm(timings_.pongWait, [this] {
      if (state() == SyncConnectionState::connected) reconnect(false);
    });
  });
}

// Turns a relay row insert into an envelope. The payload is used as an object or parsed from a
// JSON string; anything else leaves an empty object.
void SyncService::onRow(const json& row) {
  if (!row.is_object() || row.empty()) return;
  json envelope = json::object();
  const auto payload = row.find("payload");
  if (payload != row.end() && payload->is_object()) {
    envelope = *payload;
  } else if (payload != row.end() && payload->is_string()) {
    auto parsed = parseBoundedJson(payload->get<std::string>());
    if (parsed.is_object()) envelope = std::move(parsed);
  }
  // The trace id is the envelope's id, else the row's id, else "unknown".
  std::string traceId = textOf(envelope.value("id", json()));
  if (traceId.empty()) traceId = textOf(row.value("id", json()));
  if (traceId.empty()) traceId = "unknown";
  log::perfMark(traceId, "ws_postgres_change_received");

  const json roomId = row.value("room_id", json());
  RowFacts facts;
  // A row without room_id is taken as belonging to the active room.
  facts.roomId = roomId.is_null() ? json(activeRoom_.value_or("")) : roomId;
  facts.serverSeq = row.value("server_seq", json());
  facts.createdAt = row.value("created_at", json());
  // A row is our own when its device_id equals our masked device id; without a masked id, no row
  // is own.
  facts.own = maskedDeviceId_ && textOf(row.value("device_id", json())) == *maskedDeviceId_;
  // For other devices' rows, the relay's facts overwrite the envelope's fields, and the envelope's
  // id is replaced by the row id.
  if (!facts.own) {
    envelope["_sender_id"] = row.value("device_id", json());
    envelope["room_id"] = facts.roomId;
    envelope["_server_at"] = facts.createdAt;
    envelope["_msg_id"] = row.value("id", json());
    envelope["id"] = row.value("id", json());
  }
  enqueueForProcessing(std::move(envelope), traceId, std::move(facts));
}

// Ping and pong go to the liveness path. Only direct_msg broadcasts carrying an object are turned
// into envelopes, and our own are skipped.
void SyncService::onBroadcast(const std::string& event, const json& payload) {
  if (event == "ping" || event == "pong") {
    onPingOrPong(event, payload);
    return;
  }
  if (event != "direct_msg" || !payload.is_object()) return;
  const json sender = payload.value("device_id", json());
  if (maskedDeviceId_ && textOf(sender) == *maskedDeviceId_) return;
  json envelope = payload.value("payload", json());
  // A string payload is parsed; a payload that is not an object, or that does not parse to one, is
  // dropped.
  if (envelope.is_string()) envelope = parseBoundedJson(envelope.get<std::string>());
  if (!envelope.is_object()) return;
  std::string traceId = textOf(envelope.value("id", json()));
  if (traceId.empty()) traceId = "unknown";
  log::perfMark(traceId, "ws_broadcast_received");
  envelope["_sender_id"] = sender;
  const json roomId = payload.value("room_id", json());
  envelope["room_id"] = roomId.is_null() ? json(activeRoom_.value_or("")) : roomId;
  // No row facts, so process treats this as a broadcast: it can carry no relay sequence.
  enqueueForProcessing(std::move(envelope), traceId, std::nullopt);
}

// Any well-formed ping or pong heard while connected cancels the pong wait, even our own or
// another room's, because the cancel comes before those checks. Only foreign senders in the active
// room are published, at most once per sender within pingSenderQuiet.
void SyncService::onPingOrPong(const std::string& event, const json& payload) {
  if (state() != SyncConnectionState::connected || !payload.is_object()) return;
  pongWait_.cancel();
  const json sender = payload.value("device_id", json());
  const json room = payload.value("room_id", json());
  if (!sender.is_string() || !room.is_string()) return;
  if (maskedDeviceId_ && sender.get<std::string>() == *maskedDeviceId_) return;
  if (!activeRoom_ || room.get<std::string>() != *activeRoom_) return;
  const auto now = std::chrono::steady_clock::now();
  auto heard = lastHeard_.find(sender.get<std::string>());
  if (heard != lastHeard_.end() && now - heard->second < timings_.pingSenderQuiet) return;
  lastHeard_[sender.get<std::string>()] = now;
  incoming_.publish(json{{"type", event}, {"device_id", sender}, {"room_id", room}, {"payload", payload}});
}

// Each envelope waits in the shared processing lane, so envelopes are processed one at a time in
// lane order. The lane is held by shared pointer inside the detached coroutine.
void SyncService::enqueueForProcessing(json envelope, std::string traceId, std::optional<RowFacts> row) {
  std::weak_ptr<bool> alive = alive_;
  spawnDetached(executor_, [](SyncService* self, std::weak_ptr<bool> token, std::shared_ptr<Lane> lane, json e,
                              std::string trace, std::optional<RowFacts> facts) -> asio::awaitable<void> {
    // The object may go while this envelope waits for its turn in the lane.
    auto task = [self, token, &e, &trace, &facts]() -> asio::awaitable<void> {
      if (token.expired()) co_return;
      co_await self->process(std::move(e), trace, std::move(facts));
    };
    co_await lane->run(std::move(task));
  }(this, alive, processing_, std::move(envelope), std::move(traceId), std::move(row)), "SyncService: incoming envelope");
}

// Decides whether to hand an envelope on, then verifies its signature with the active secret. A
// verified envelope is published with server_seq taken only from a relay row. A verified row that
// is not handed on still reports its sequence.
asio::awaitable<void> SyncService::process(json envelope, std::string traceId, std::optional<RowFacts> row) {
  log::perfMark(traceId, "handle_incoming_start");
  // An envelope is handed on once: not our own row, not a repeat, not padding. A row that is
  // not handed on still tells the sequence the relay gave it (below).
  bool handOn = !(row && row->own);
  if (handOn) {
    std::string key = textOf(envelope.value("id", json()));
    if (key.empty() && envelope.contains("event") && envelope["event"].is_object()) {
      key = textOf(envelope["event"].value("id", json()));
    }
    // seenIds_ rejects a key it already holds, so a repeat is not handed on. An envelope without
    // any id is never treated as a repeat.
    if (!key.empty() && !seenIds_.insert(key)) handOn = false;
  }
  if (envelope.value("type", json()) == "padding") handOn = false;
  // A broadcast that is a repeat or padding ends here without verification.
  if (!handOn && !row) co_return;

  log::perfMark(traceId, "sig_verify_start");
  // The check runs on the worker pool; this object may be gone by the time it answers.
  const std::weak_ptr<bool> alive = alive_;
  bool passed = false;
  try {
    // Without an active secret, nothing is verified and every envelope is dropped below; a check
    // that throws counts as failed.
    if (activeSecret_) {
      std::vector<std::string> secrets(1, *activeSecret_);
      passed = co_await crypto_.verifyEnvelope(envelope, std::move(secrets));
    }
  } catch (const std::exception&) {
    passed = false;
  }
  if (alive.expired()) co_return;
  log::perfMark(traceId, "sig_verify_end");
  if (!passed) co_return;
  if (!handOn) {
    publishRowSeen(envelope, *row);
    co_return;
  }
  // A verified foreign envelope is taken as a sign of life and stops the pending pong wait.
  pongWait_.cancel();
  // Only the relay's row says which sequence an envelope has; a broadcast cannot claim one.
  if (row) {
    envelope["server_seq"] = row->serverSeq;
  } else {
    envelope.erase("server_seq");
  }
  incoming_.publish(std::move(envelope));
}

// Reports a verified row that is not handed on. Our own event row becomes an ack flagged relay_row
// with the relay's sequence and time. Any other row becomes a relay_row item with just its room
// and sequence.
void SyncService::publishRowSeen(const json& envelope, const RowFacts& row) {
  // The sequence of every stored row of the room, so that the engine sees a gap only where a
  // row is really missing; for our own entry, the ack that carries the relay's sequence.
  const bool ownEntry = row.own && envelope.value("type", json()) == "event" && envelope.contains("event") &&
                        envelope["event"].is_object();
  if (ownEntry) {
    incoming_.publish(json{{"type", "ack"},
                           {"id", envelope["event"].value("id", json())},
                           {"server_seq", row.serverSeq},
                           {"server_at", row.createdAt},
                           {"room_id", row.roomId},
                           {"relay_row", true}});
    return;
  }
  incoming_.publish(json{{"type", "relay_row"}, {"room_id", row.roomId}, {"server_seq", row.serverSeq}});
}

// Reacts to Tor changes. The first bootstrap, or Tor being disabled after it was ready, forces an
// immediate reconnect with teardown. Starting or error closes a live or pending channel and clears
// readiness. The next bootstrap reconnects again.
void SyncService::onTorChange() {
  if (!tor_) return;
  switch (tor_->state()) {
    case TorState::bootstrapped:
      if (!torReady_) {
        torReady_ = true;
        reconnect(true, true);
      }
      break;
    case TorState::disabled:
      if (torReady_) {
        torReady_ = false;
        reconnect(true, true);
      }
      break;
    case TorState::starting:
    case TorState::error:
      if (state() == SyncConnectionState::connected || state() == SyncConnectionState::connecting) {
        // Dropping the pending reconnect matters because reconnect itself refuses to run while Tor
        // is starting or in error.
        reconnectTimer_.cancel();
        closeChannel(timings_.channelCloseLimit);
        state_.request(SyncConnectionState::disconnected);
      }
      torReady_ = false;
      break;
  }
}

}  // namespace qm
