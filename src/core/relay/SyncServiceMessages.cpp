// SyncService: pulling a room's stored envelopes and sending envelopes.
#include "crypto/CryptoService.h"
#include "crypto/RelayCredentials.h"
#include "relay/PullPage.h"
#include "relay/RelayClient.h"
#include "relay/RelayError.h"
#include "relay/SyncService.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;

const Logger kSyncServiceMessagesLog{"SyncService: "};

// A plain substring test, used to read the relay's codes out of an error text.
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Envelope kinds the peer also receives at once over the channel when the room is active.
bool mirroredLive(const std::string& type) {
  // A type matches either one of the listed kinds or any name that begins with "history_", since
  // rfind at position 0 is a prefix test.
  return type == "event" || type == "kick" || type == "unpair" || type == "receipt" || type == "history_signal" ||
         type.rfind("history_", 0) == 0;
}

}  // namespace

// Fetches one page of the room's stored envelopes after the given cursor and publishes it on
// incoming_. A failure derived from std::exception does not reach the caller; it is published as a
// pull_error item instead.
asio::awaitable<void> SyncService::pull(std::string room, std::optional<std::string> afterAt,
                                        std::optional<std::string> afterId, std::optional<std::string> deviceBase,
                                        std::optional<std::string> secret) {
  std::string failure;
  bool refusedByRelay = false;
  try {
    json params = json::object();
    // The cursor is sent only when afterAt is set, non-empty and not "0". With afterAt "0" the
    // relay gets no cursor at all. afterId goes along only with afterAt.
    if (afterAt && !afterAt->empty() && *afterAt != "0") {
      params["p_after_at"] = *afterAt;
      if (afterId) params["p_after_id"] = *afterId;
    }
    auto relay = relay_;
    // A read-lane call. When no secret is passed, the active room's secret is used.
    const json reply = co_await call<json>(CallTarget{room, secret ? secret : activeSecret_, deviceBase}, false,
                                           std::nullopt, [relay, params](HttpHeaders headers) -> asio::awaitable<json> {
                                             co_return co_await relay->rpc("pull_room_history", params,
                                                                           std::move(headers));
                                           });
    // pullPage turns the raw reply into the page item, given the same cursor that was asked for.
    json page = pullPage(reply, room, afterAt, afterId);
    incoming_.publish(std::move(page));
    co_return;
  } catch (const RelayError& e) {
    failure = e.what();
    refusedByRelay = true;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Only the relay's own refusals carry its codes; a failure on the way is never lost access.
  incoming_.publish(json{{"type", "pull_error"},
                         {"room_id", room},
                         {"error", failure},
                         {"is_unauthorized", refusedByRelay && contains(failure, "Unauthorized")},
                         {"is_revoked", refusedByRelay && contains(failure, "revoked")}});
}

// Collapses the outcome to a flag: refused and notDelivered both give false.
asio::awaitable<bool> SyncService::sendEnvelope(json message, SendOptions options) {
  const SendOutcome outcome = co_await trySendEnvelope(std::move(message), std::move(options));
  co_return outcome == SendOutcome::sent;
}

// Resolves the room, secret and device from the options or from the active state, then normalises
// and signs the envelope. It stores the envelope as a message row on the write lane, mirrors it
// live when it can, and emits a local ack for a push.
asio::awaitable<SendOutcome> SyncService::trySendEnvelope(json message, SendOptions options) {
  const std::optional<std::string> room = options.room ? options.room : activeRoom_;
  // Without an explicit or an active room nothing is sent and the relay is never contacted.
  if (!room) co_return SendOutcome::refused;
  const std::optional<std::string> secret = options.secret ? options.secret : activeSecret_;
  const std::optional<std::string_view> maskWith = secret ? std::optional<std::string_view>(*secret) : std::nullopt;
  // An explicit device is used as given; otherwise the service's device id is masked with the
  // secret, if there is one.
  const std::string device = options.device ? *options.device : crypto::maskDeviceId(deviceId_.value_or(""), maskWith);

  std::string failure;
  bool refusedByRelay = false;
  bool relayFailed = false;
  try {
    // A message that is not a JSON object is replaced by an empty object and still sent.
    json envelope = message.is_object() ? message : json::object();
    const bool wasPush = envelope.value("type", "") == "push";
    // A push is stored as an event; wasPush keeps the difference so that the ack below is emitted.
    if (wasPush) envelope["type"] = "event";
    // A missing or null id gets a fresh UUID, so every stored envelope carries an id.
    if (!envelope.contains("id") || envelope["id"].is_null()) envelope["id"] = newUuidV4();
    envelope["_origin_id"] = originId_;
    // device_id is overwritten only where the envelope already has one, both at the top level and
    // inside an event object.
    if (envelope.contains("device_id")) envelope["device_id"] = device;
    if (envelope.contains("event") && envelope["event"].is_object()) envelope["event"]["device_id"] = device;
    // The signature is taken after every field above is set and before the row is built, so it
    // covers the envelope exactly as stored.
    if (secret) envelope["sig"] = co_await crypto_.signEnvelope(envelope, *secret);

    json row = {{"room_id", *room},
                {"device_id", device},
                {"payload", envelope},
                {"relay_auth", crypto::relayAuthDigest(secret.value_or(""))}};
    if (options.sequenceNumber) row["sequence_number"] = *options.sequenceNumber;

    auto relay = relay_;
    // Write lane, with the trace id passed on so that the queue wait and the execution are timed.
    co_await call<void>(CallTarget{*room, secret, std::nullopt}, true, options.traceId,
                        [relay, row](HttpHeaders headers) -> asio::awaitable<void> {
                          co_await relay->insert("messages", row, std::move(headers));
                        });
    if (options.traceId) log::perfMark(*options.traceId, "rest_success");

    const std::string type = envelope.value("type", "");
    // Mirroring happens only for the active room, a mirrored type and a subscribed channel. By
    // then the row is already stored.
    if (room == activeRoom_ && mirroredLive(type) && channel_ && channel_->subscribed()) {
      try {
        json mirror = {{"device_id", device}, {"room_id", *room}, {"payload", envelope}};
        co_await channel_->broadcast("direct_msg", std::move(mirror));
      } catch (const std::exception&) {
        // The row is stored; the peer gets it through its row notification or its next pull.
      }
    }
    // For a push, the ack is published locally right after the insert, without waiting for the
    // relay's row.
    if (wasPush) {
      if (options.traceId) log::perfMark(*options.traceId, "ack_emitted_local");
      // The ack's id is the inner event's id, or null when there is no event object.
      const json eventId = envelope["event"].is_object() ? envelope["event"].value("id", json()) : json();
      const UtcTime now = clock_.now();
      incoming_.publish(json{{"type", "ack"},
                             {"id", eventId},
                             {"server_seq", options.sequenceNumber ? json(*options.sequenceNumber) : json(toUnixMillis(now))},
                             {"server_at", formatRoomTime(now)},
                             {"room_id", *room}});
    }
    co_return SendOutcome::sent;
  } catch (const RelayError& e) {
    failure = e.what();
    refusedByRelay = true;
    // A relay that fails itself (its database gone, a 5xx) has not judged this envelope.
    relayFailed = e.status() >= 500;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Example: a relay refusal with status 403 gives refused, a relay error with status 503 gives
  // notDelivered, and a network error also gives notDelivered.
  reportSendFailure(*room, failure, refusedByRelay);
  co_return refusedByRelay && !relayFailed ? SendOutcome::refused : SendOutcome::notDelivered;
}

// Routes a send failure to the feeds. A pairing room limit goes to errors_ with the flag true. A
// rate, bandwidth or signal limit goes with the flag false. "Unauthorized" goes to incoming_ as an
// unauthorized item. A limit and "Unauthorized" in one text publish both.
void SyncService::reportSendFailure(const std::string& room, const std::string& text, bool refusedByRelay) {
  // The relay's codes are read only from the relay's own refusals: a failure on the way (gate,
  // network, time limit) is never taken for a limit or for lost access.
  bool reported = false;
  if (refusedByRelay) {
    if (contains(text, "QM_ROOM_LIMIT_PAIRING")) {
      errors_.publish(RelayErrorItem{room, text, true});
      reported = true;
    } else if (contains(text, "QM_RATE_LIMIT") || contains(text, "QM_BANDWIDTH_LIMIT_EXCEEDED") ||
               contains(text, "QM_SIGNAL_LIMIT_EXCEEDED")) {
      errors_.publish(RelayErrorItem{room, text, false});
      reported = true;
    }
    if (contains(text, "Unauthorized")) {
      incoming_.publish(json{{"type", "unauthorized"}, {"room_id", room}, {"is_revoked", contains(text, "revoked")}});
      reported = true;
    }
  }
  // Anything else reaches no feed; the log keeps it (the entry stays unsent for a later push).
  if (!reported) kSyncServiceMessagesLog("Send failed for " + room + ": " + text);
}

}  // namespace qm
