// SyncEngine: incoming events, the control lane's items (acks, receipts, pings, pongs, history
// signals), and sending read receipts.
#include <exception>

#include "crypto/RelayCredentials.h"
#include "sync/JsonFields.h"
#include "sync/SyncEngine.h"
#include "util/Log.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
namespace jf = json_fields;

const Logger kSyncEngineSignalsLog{"SyncEngine: "};

std::optional<SyncEventType> pairingEventKind(const std::string& type) {
  if (type == "identity_request") return SyncEventType::identityRequestReceived;
  if (type == "identity_welcome") return SyncEventType::identityReceived;
  if (type == "pairing_confirm") return SyncEventType::pairingConfirmReceived;
  if (type == "sas_offer") return SyncEventType::sasOfferReceived;
  if (type == "sas_confirmed") return SyncEventType::sasConfirmedReceived;
  if (type == "sas_abort") return SyncEventType::sasAbortReceived;
  return std::nullopt;
}

bool isHistoryKind(const std::string& type) { return type == "history_signal" || type.starts_with("history_"); }

}  // namespace

asio::awaitable<void> SyncEngine::handleEvent(json item, std::string room) {
  if (jf::text(item, "_origin_id") == sync_.originId()) co_return;  // our own envelope came back
  if (!jf::hasObject(item, "event")) co_return;
  const json event = item["event"];
  const std::string sender = jf::text(item, "_sender_id").value_or("unknown");

  if (jf::flag(event, "is_signal")) {
    const std::optional<SyncEventType> kind = pairingEventKind(jf::text(event, "type").value_or(""));
    if (kind) emit(*kind, sender, room, event);
    co_return;
  }
  if (jf::text(event, "ciphertext") == kSignalMarker) co_return;

  // The sequence the relay put on the row (row notifications carry it; broadcasts do not).
  // Gaps are looked for when the item arrives (dispatch), across all kinds of rows.
  const std::optional<std::int64_t> seq = jf::integer(item, "server_seq");

  const std::optional<Room> stored = co_await database_.getRoom(room);
  if (!stored) co_return;
  std::optional<Entry> entry = entryFromEvent(event, item, *stored);
  if (!entry) co_return;
  entry->serverSeq = seq;

  const bool active = isActiveRoom(stored->id);
  const std::string traceId = jf::text(item, "id").value_or(entry->id);
  if (active) {
    log::perfMark(traceId, "engine_sync_event_emitted_entry");
    emit(SyncEventType::entryReceived, entry->id, stored->id, std::nullopt, *entry);
    scheduleReceipts(stored->id);
  }
  Entry decrypted = co_await keyring_.decryptEntry(std::move(*entry));
  log::perfMark(traceId, "db_ingest_start");
  std::vector<Entry> batch(1, decrypted);
  co_await database_.upsertRemoteEntries(std::move(batch));
  log::perfMark(traceId, "db_ingest_end");
  if (active) {
    log::perfMark(traceId, "engine_sync_event_emitted_processed");
    emit(SyncEventType::entryReceived, decrypted.id, stored->id, std::nullopt, decrypted);
  }
}

asio::awaitable<void> SyncEngine::handleControl(json item, std::string room) {
  const std::string kind = jf::text(item, "type").value_or("");
  if (jf::text(item, "_origin_id") == sync_.originId()) {
    // Only our own kick or unpair coming back means anything: the peer is gone.
    if ((kind == "kick" || kind == "unpair") && !room.empty()) co_await reconcileOwnKick(std::move(item), room);
    co_return;
  }
  if (kind == "ack") {
    co_await handleAck(std::move(item), room);
  } else if (kind == "receipt") {
    co_await handleReceipt(std::move(item), room);
  } else if (kind == "ping") {
    co_await handlePing(std::move(item), room);
  } else if (kind == "pong") {
    co_await startHistoryIfPaired(room);
  } else if (isHistoryKind(kind)) {
    forwardHistorySignal(item, room);
  } else if (kind == "kick" || kind == "unpair") {
    co_await handleLiveKick(std::move(item), room);
  } else if (kind == "unauthorized" || kind == "pull_error") {
    co_await handleAccessLoss(std::move(item));
  }
}

asio::awaitable<void> SyncEngine::handleAck(json item, std::string room) {
  // Acks are made by this device's transport: after a send the relay accepted, and from our own
  // stored row with the sequence the relay gave it. One from the network is a forgery that
  // would mark an unsent entry delivered.
  if (item.contains("_sender_id")) co_return;
  const std::optional<std::string> id = jf::text(item, "id");
  if (!id || id->empty()) co_return;
  const std::optional<std::int64_t> seq = jf::integer(item, "server_seq");
  // Only the relay's own row tells the relay's sequence; the ack of a send carries the entry's
  // sequence number, which must not stand in for it.
  const bool fromRelayRow = jf::flag(item, "relay_row");
  acks_.add(EntryStateUpdate{*id, sync_state::kOnRelay, fromRelayRow ? seq : std::nullopt});
  json data = {{"syncState", sync_state::kOnRelay}};
  if (seq) data["serverSeq"] = *seq;
  emit(SyncEventType::entryAcked, *id, room, std::move(data));
  co_return;
}

void SyncEngine::noteServerSeq(const std::string& room, std::int64_t seq) {
  const std::string key = roomKey(room);
  const auto last = lastServerSeq_.find(key);
  if (last == lastServerSeq_.end()) {
    lastServerSeq_.emplace(key, seq);
    return;
  }
  if (last->second + 1 < seq) {
    kSyncEngineSignalsLog("Gap detected in " + room + " (Last: " + std::to_string(last->second) + ", New: " + std::to_string(seq) +
         "). Triggering recovery sync.");
    spawn(syncRoom(room), "SyncEngine: recovery sync");
  }
  last->second = std::max(last->second, seq);
}

asio::awaitable<void> SyncEngine::handleReceipt(json item, std::string room) {
  std::vector<std::string> ids;
  if (const auto list = item.find("entry_ids"); list != item.end() && list->is_array()) {
    for (const json& id : *list) {
      if (id.is_string()) ids.push_back(id.get<std::string>());
    }
  } else if (auto single = jf::text(item, "entry_id")) {
    ids.push_back(std::move(*single));
  }
  if (ids.empty()) co_return;
  co_await database_.markAcked(ids);
  emit(SyncEventType::entryAcked, "batch", room, json{{"ackState", 1}, {"ids", ids}});
}

asio::awaitable<void> SyncEngine::handlePing(json item, std::string room) {
  const std::optional<Room> stored = co_await database_.getRoom(room);
  const std::optional<std::string> sender = jf::text(item, "device_id");
  if (!stored || !sender || stored->peerId != sender) co_return;
  try {
    co_await sync_.sendPong(room);
  } catch (const std::exception& e) {
    kSyncEngineSignalsLog(std::string("Failed to answer a ping: ") + e.what());
  }
  co_await startHistoryIfPaired(room);
}

void SyncEngine::forwardHistorySignal(const json& item, const std::string& room) {
  json message = jf::hasObject(item, "signal") ? item["signal"] : jf::hasObject(item, "payload") ? item["payload"] : item;
  // The sender is who the relay or the channel says it is, not what the message claims.
  if (const auto sender = jf::text(item, "_sender_id")) {
    message["sender_id"] = *sender;
  } else if (!message.contains("sender_id")) {
    message["sender_id"] = nullptr;
  }
  const std::optional<std::string> about = jf::text(message, "room_id");
  if (about && !room.empty() && roomKey(*about) != roomKey(room)) {
    kSyncEngineSignalsLog("Dropping a history signal about room " + *about + " that arrived for room " + room);
    return;
  }
  kSyncEngineSignalsLog("Forwarding history signal \"" + jf::text(message, "type").value_or("") +
       "\" to HistorySyncManager for room " + about.value_or(""));
  history_->handle(std::move(message));
}

asio::awaitable<void> SyncEngine::startHistoryIfPaired(std::string room) {
  const std::optional<Room> stored = co_await database_.getRoom(room);
  // A device that does not hold the room's keys yet, or has no peer, has nothing to ask for:
  // a request now would stand in the way of the one that follows pairing.
  if (!stored || stored->roomKeyRef.starts_with(kPendingKeyRefPrefix) || !stored->peerId || stored->peerId->empty() ||
      stored->status == room_status::kFullyOffline || stored->isDemo) {
    co_return;
  }
  history_->startSync(stored->id);
}

asio::awaitable<void> SyncEngine::sendReceipts(std::string room) {
  const std::optional<Room> stored = co_await database_.getRoom(room);
  if (!stored || stored->status == room_status::kFullyOffline) co_return;
  const std::vector<Entry> unreceipted = co_await database_.getUnreceiptedPeerEntries(stored->id, deviceId_);
  std::vector<std::string> ids;
  for (const Entry& entry : unreceipted) ids.push_back(entry.id);
  // Several envelopes when there are many (a restored history): each stays a modest row.
  for (std::size_t from = 0; from < ids.size(); from += kReceiptIdsPerEnvelope) {
    const std::size_t to = std::min(ids.size(), from + kReceiptIdsPerEnvelope);
    std::vector<std::string> chunk(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.begin() + static_cast<std::ptrdiff_t>(to));
    SendOptions options;
    options.room = stored->id;
    options.secret = stored->relaySecret;
    options.device = maskedFor(*stored);
    json receipt = {{"type", "receipt"}, {"entry_ids", chunk}};
    const bool sent = co_await sync_.sendEnvelope(std::move(receipt), std::move(options));
    if (!sent) co_return;  // the ids stay unreceipted; the next send repeats them
    co_await database_.markReceiptsSent(std::move(chunk));
  }
}

}  // namespace qm
