/*
 * Runs the history transfer state machine: startSync and handle queue each step on one lane, so
 * runStart, dispatch and the on* handlers never interleave. A step moves state_ from idle to
 * requesting on a start, to donating on an accepted request, or to receiving on a matching offer,
 * and reset returns it to idle, clearing activeRoom_ and transferId_. Every outgoing signal is
 * built by send from the transfer's stored room. Each step that sends re-arms one shared time-out
 * that resets the state if no reply comes. Offers, accepts, chunks, acks and completes count only
 * when both state and transfer id match.
 */
#include "sync/history/HistorySyncManager.h"

#include <exception>

#include "crypto/RelayCredentials.h"
#include "sync/JsonFields.h"
#include "sync/RoomKeySet.h"
#include "sync/history/HistoryDecision.h"
#include "util/Log.h"
#include "util/WithTimeout.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
namespace jf = json_fields;

const Logger kHistorySyncManagerLog{"HistorySyncManager: "};

std::string flagText(bool flag) { return flag ? "true" : "false"; }
std::string quoted(const std::string& text) { return "\"" + text + "\""; }
// Renders an absent value as the word null in log lines.
std::string orNull(const std::optional<std::string>& text) { return text.value_or("null"); }

// Rooms compare by roomKey, so two ids with the same key count as one room; an absent active room
// matches nothing.
bool sameRoom(const std::optional<std::string>& a, const std::string& b) { return a && roomKey(*a) == roomKey(b); }

// The view points into the caller's optional, so it is only valid while that optional lives and is
// passed straight on.
std::optional<std::string_view> secretView(const std::optional<std::string>& secret) {
  return secret ? std::optional<std::string_view>(*secret) : std::nullopt;
}

}  // namespace

// The constructor is private, so make_shared cannot reach it; create builds the shared_ptr
// directly, which shared_from_this and weak_from_this in the steps rely on.
std::shared_ptr<HistorySyncManager> HistorySyncManager::create(Setup setup) {
  return std::shared_ptr<HistorySyncManager>(new HistorySyncManager(std::move(setup)));
}

// Binds references to what the Setup points at, so each of those pointers must be non-null; the
// lane bounds each step by historyStepTimeout.
HistorySyncManager::HistorySyncManager(Setup setup)
    : executor_(setup.executor),
      sync_(*setup.sync),
      database_(*setup.database),
      keyring_(*setup.keyring),
      deviceId_(std::move(setup.deviceId)),
      timings_(setup.timings),
      onChunkIngested_(std::move(setup.onChunkIngested)),
      onTransferComplete_(std::move(setup.onTransferComplete)),
      onReset_(std::move(setup.onReset)),
      timeout_(setup.executor),
      steps_("history", setup.timings.historyStepTimeout),
      tasks_(setup.executor) {}

// Dropped after stop; otherwise the queued step holds self, so the manager stays alive until the
// step has run even if its owner lets go.
void HistorySyncManager::startSync(std::string room, bool isInvitee, bool explicitStart) {
  if (disposed_) return;
  auto self = shared_from_this();
  enqueue([self, room, isInvitee, explicitStart] { return self->runStart(room, isInvitee, explicitStart); },
          "HistorySyncManager: start");
}

// The message is copied into the step so it survives until its turn in the lane.
void HistorySyncManager::handle(json message) {
  if (disposed_) return;
  auto self = shared_from_this();
  enqueue([self, message] { return self->dispatch(message); }, "HistorySyncManager: handle");
}

// A TimeoutError from the lane only logs and ends that one step, and the lane goes on with the
// next queued step; other exceptions are not caught here.
void HistorySyncManager::enqueue(std::function<asio::awaitable<void>()> makeStep, std::string what) {
  auto inLane = [](std::shared_ptr<HistorySyncManager> self,
                   std::function<asio::awaitable<void>()> make) -> asio::awaitable<void> {
    try {
      co_await self->steps_.run(std::move(make));
    } catch (const TimeoutError&) {
      kHistorySyncManagerLog("A history step ran over its time limit and was abandoned");
    }
  };
  // Spawned through tasks_, so stop can cancel the step and dispose can wait for it.
  tasks_.spawn(inLane(shared_from_this(), std::move(makeStep)), std::move(what));
}

void HistorySyncManager::stopIfActive(const std::string& room) {
  // Any held request for the room is dropped first, so a device removed before pairing completed
  // is never answered later; only a transfer of this very room is reset.
  held_.erase(roomKey(room));
  if (!sameRoom(activeRoom_, room)) return;
  kHistorySyncManagerLog("Stopping active history sync for room=" + room);
  reset("Room kicked/unpaired");
}

void HistorySyncManager::stop() {
  // Set first so that startSync and handle queue nothing new while the timer and running steps are
  // cancelled.
  disposed_ = true;
  timeout_.cancel();
  tasks_.cancelAll();
}

asio::awaitable<void> HistorySyncManager::dispose() {
  stop();
  // Waits at most relayCallLimit for the cancelled steps to end.
  co_await tasks_.drain(timings_.relayCallLimit);
}

asio::awaitable<void> HistorySyncManager::runStart(std::string room, bool isInvitee, bool explicitStart) {
  // A request held back because its sender was not yet the room's peer is answered now, when
  // that device has meanwhile become the peer (the pairing that made it so starts us here).
  auto held = held_.find(roomKey(room));
  if (held != held_.end()) {
    json message = std::move(held->second.message);
    // A request held longer than historyStepTimeout is dropped unanswered; with a 30 s limit, one
    // held 40 s is erased and the start proceeds as a plain start.
    const bool fresh = std::chrono::steady_clock::now() - held->second.at < timings_.historyStepTimeout;
    held_.erase(held);
    if (fresh) {
      // Passing true keeps onRequest from holding the message again if the sender is still not the
      // peer.
      co_await onRequest(std::move(message), true);
      // If answering made this device the donor for this room, it sends no request of its own;
      // otherwise it goes on to ask for history itself.
      if (state_ == HistorySyncState::donating && sameRoom(activeRoom_, room)) co_return;
    }
  }

  if (state_ != HistorySyncState::idle) {
    // A request that has seen no offer yet is replaced by a deliberate start (it may have been
    // sent before this device could be helped: a guest asks on connecting, before it holds the
    // room's keys) and by a start for another room (its offer would come on a channel that is
    // no longer open). Anything else waits for the transfer under way.
    const bool replaceable = state_ == HistorySyncState::requesting && (explicitStart || !sameRoom(activeRoom_, room));
    if (!replaceable) {
      kHistorySyncManagerLog("startSync called for room=" + room + " but state is already " + std::string(toString(state_)) +
           ". Skipped.");
      co_return;
    }
    kHistorySyncManagerLog("Replacing the pending history_request for room=" + orNull(activeRoom_) + " with a new one for room=" + room);
    // The replaced request's late offer will fail transferMatches, because transferId_ gets a new
    // value below.
    timeout_.cancel();
  }
  state_ = HistorySyncState::requesting;
  activeRoom_ = room;
  // A fresh transfer id per start; replies carrying an older id are ignored by transferMatches.
  const std::string transfer = newUuidV4();
  transferId_ = transfer;

  std::optional<std::string> oldest;
  std::int64_t maxSeq = 0;
  // A vault failure is only logged: the request still goes out, with no oldest entry and maxSeq 0.
  try {
    oldest = co_await database_.getOldestEntryId(room);
    maxSeq = co_await database_.getHistoryHighWater(room);
  } catch (const std::exception& e) {
    kHistorySyncManagerLog("Failed to read the history of room=" + room + ": " + e.what());
  }
  if (transferId_ != transfer) co_return;  // replaced or reset meanwhile
  lastMessageId_ = oldest;
  kHistorySyncManagerLog("Starting history sync for room=" + room + " (maxSeq=" + std::to_string(maxSeq) +
       ", isInvitee=" + flagText(isInvitee) + ", transferId=" + transfer + ")");
  kHistorySyncManagerLog("Sending history_request to peer for room=" + room + " (maxSeq=" + std::to_string(maxSeq) +
       ", isInvitee=" + flagText(isInvitee) + ", lastMsgId=" + orNull(oldest) + ")");
  // A null last_message_id leaves the donor's table to decide by the invitee flag and max_seq
  // values alone.
  const json fields = {{"last_message_id", oldest ? json(*oldest) : json()},
                       {"max_seq", maxSeq},
                       {"is_invitee", isInvitee}};
  // Armed before sending, so a send that does not go out or a peer that never offers still returns
  // the state to idle.
  armTimeout();
  co_await send("history_request", fields);
}

asio::awaitable<void> HistorySyncManager::dispatch(json message) {
  const std::string type = jf::text(message, "type").value_or("");
  const std::optional<std::string> room = jf::text(message, "room_id");
  const std::string sender = jf::text(message, "sender_id").value_or("unknown");
  // A message without a room is dropped before it is even logged.
  if (!room || room->empty()) co_return;
  kHistorySyncManagerLog("Received history signal type=" + quoted(type) + " from sender=" + sender + " for room=" + *room +
       " (currentState=" + std::string(toString(state_)) + ")");
  // Requests are handled whatever room is active, since they may start a donation; every other
  // type must name the active room.
  if (type == "history_request") {
    co_await onRequest(std::move(message), false);
    co_return;
  }
  if (!sameRoom(activeRoom_, *room)) {
    logIgnoredForRoom(type, *room);
    co_return;
  }
  // A type not listed here is dropped with no further effect.
  if (type == "history_offer") {
    co_await onOffer(std::move(message));
  } else if (type == "history_accept") {
    co_await onAccept(std::move(message));
  } else if (type == "history_chunk") {
    co_await onChunk(std::move(message));
  } else if (type == "history_ack") {
    co_await onAck(std::move(message));
  } else if (type == "history_complete") {
    onComplete(message);
  } else if (type == "history_cancel") {
    reset("Cancelled by peer");
  }
}

void HistorySyncManager::logIgnoredForRoom(const std::string& type, const std::string& room) const {
  kHistorySyncManagerLog("Ignoring signal " + quoted(type) + " because activeRoomId (" + orNull(activeRoom_) + ") != signal roomId (" +
       room + ")");
}

asio::awaitable<void> HistorySyncManager::onRequest(json message, bool held) {
  const std::string room = jf::text(message, "room_id").value_or("");
  const std::string sender = jf::text(message, "sender_id").value_or("");
  const bool busy = state_ == HistorySyncState::donating || state_ == HistorySyncState::receiving;
  // Only a transfer under way in the same room blocks; a request for another room replaces a
  // running donation or receipt, as state_ and activeRoom_ are overwritten below.
  if (busy && sameRoom(activeRoom_, room)) {
    kHistorySyncManagerLog("Already in state " + std::string(toString(state_)) + " for room " + room + ". Ignoring incoming request.");
    co_return;
  }

  // Entries go to the room's paired peer only: a device that has not completed pairing (or was
  // removed) gets nothing. Its request is kept and answered if it becomes the peer soon.
  const std::optional<Room> stored = co_await database_.getRoom(room);
  // An empty peerId counts as no peer, so a room without a paired peer holds back every request.
  if (!stored || !stored->peerId || stored->peerId->empty() || *stored->peerId != sender) {
    kHistorySyncManagerLog("Holding back history_request from " + sender + " for room=" + room + ": not the room's paired peer");
    // A re-examined held request is not stored again, so it cannot be renewed indefinitely; a
    // newer request for the same room replaces the older one.
    if (!held) held_[roomKey(room)] = HeldRequest{std::move(message), std::chrono::steady_clock::now()};
    co_return;
  }

  HistoryRequestFacts facts;
  // A missing max_seq counts as 0.
  facts.senderMaxSeq = jf::integer(message, "max_seq").value_or(0);
  facts.isInvitee = jf::flag(message, "is_invitee");
  facts.lastMessageId = jf::text(message, "last_message_id");
  const std::optional<std::string> myOldest = co_await database_.getOldestEntryId(room);
  facts.iHaveEntries = myOldest.has_value();
  facts.myMaxSeq = co_await database_.getHistoryHighWater(room);
  // One entry is enough: the table only needs to know whether anything older than the requester's
  // oldest entry exists here.
  if (facts.iHaveEntries && facts.lastMessageId) {
    const std::vector<Entry> before = co_await database_.getEntriesBefore(room, facts.lastMessageId, 1);
    facts.haveBatchBeforeLastMessage = !before.empty();
  }
  const HistoryDecision decision = decideHistoryRequest(facts);
  kHistorySyncManagerLog("_handleRequest check for room=" + room + " -> iCanHelp=" + flagText(decision.canHelp) +
       " (Reason: " + decision.reason + ", myMaxSeq=" + std::to_string(facts.myMaxSeq) +
       ", senderMaxSeq=" + std::to_string(facts.senderMaxSeq) + ", isInvitee=" + flagText(facts.isInvitee) + ")");
  // A refusal sends nothing; the requester's own time-out returns it to idle.
  if (!decision.canHelp) co_return;

  // The state may have moved while the vault answered.
  const bool nowBusy = state_ == HistorySyncState::donating || state_ == HistorySyncState::receiving;
  if (nowBusy && sameRoom(activeRoom_, room)) co_return;
  // This device's own pending request is dropped; the timer is re-armed for the donation below.
  if (state_ == HistorySyncState::requesting) timeout_.cancel();
  state_ = HistorySyncState::donating;
  activeRoom_ = room;
  // The donor adopts the requester's transfer id so that both sides' transferMatches agree; a
  // request without one leaves transferId_ empty, and then no accept or ack can match.
  transferId_ = jf::text(message, "transfer_id");
  kHistorySyncManagerLog("Becoming DONOR for room=" + room + " (transferId=" + orNull(transferId_) + "). Sending history_offer...");
  armTimeout();
  // The offer carries only the donor's high-water mark; send adds the type, room, transfer id and
  // sender.
  co_await send("history_offer", json{{"max_seq", facts.myMaxSeq}});
}

asio::awaitable<void> HistorySyncManager::onOffer(json message) {
  const std::string sender = jf::text(message, "sender_id").value_or("unknown");
  kHistorySyncManagerLog("Received history_offer from " + sender + " for room=" + orNull(activeRoom_));
  // The offer must answer this device's own request; a mismatch is logged and dropped, and the
  // state stays requesting.
  if (state_ != HistorySyncState::requesting || !transferMatches(message)) {
    kHistorySyncManagerLog("Ignoring offer because state=" + std::string(toString(state_)) + " (expected requesting) or transferId mismatch");
    co_return;
  }
  state_ = HistorySyncState::receiving;
  kHistorySyncManagerLog("Becoming RECEIVER for room=" + *activeRoom_ + ". Sending history_accept...");
  armTimeout();
  co_await send("history_accept", json::object());
}

asio::awaitable<void> HistorySyncManager::onAccept(json message) {
  const std::string sender = jf::text(message, "sender_id").value_or("unknown");
  kHistorySyncManagerLog("Peer " + sender + " ACCEPTED history offer for room=" + orNull(activeRoom_) + ". Starting transfer from top...");
  if (state_ != HistorySyncState::donating || !transferMatches(message)) {
    kHistorySyncManagerLog("Ignoring accept because state=" + std::string(toString(state_)) + " (expected donating) or transferId mismatch");
    co_return;
  }
  // nullopt starts from the newest entries; each later batch is anchored on the id the peer
  // acknowledges.
  co_await sendNextBatch(std::nullopt);
}

asio::awaitable<void> HistorySyncManager::onAck(json message) {
  const std::optional<std::string> last = jf::text(message, "last_message_id");
  kHistorySyncManagerLog("Received history_ack for lastMsgId=" + orNull(last) + " in room=" + orNull(activeRoom_));
  if (state_ != HistorySyncState::donating || !transferMatches(message)) co_return;
  // The next batch continues below whatever id the peer's ack names.
  co_await sendNextBatch(last);
}

asio::awaitable<void> HistorySyncManager::sendNextBatch(std::optional<std::string> before) {
  // The transfer id is pinned so that a reset or a new transfer during a vault await ends this
  // loop.
  const std::optional<std::string> transfer = transferId_;
  while (state_ == HistorySyncState::donating && activeRoom_ && transferId_ == transfer) {
    const std::string room = *activeRoom_;
    const std::optional<Room> stored = co_await database_.getRoom(room);
    const std::vector<Entry> batch = co_await database_.getEntriesBefore(room, before, kBatchSize);
    if (state_ != HistorySyncState::donating || transferId_ != transfer) co_return;
    // An empty batch means nothing older remains: history_complete goes out and the donor returns
    // to idle without waiting for a reply.
    if (batch.empty()) {
      kHistorySyncManagerLog("No more history batch entries for room=" + room + ". Sending history_complete...");
      co_await send("history_complete", json::object());
      reset("Transfer complete (Donor)");
      co_return;
    }
    // The peer knows this device by its masked id in the room; entries it failed to send are
    // not part of the room's history.
    const std::string masked =
        crypto::maskDeviceId(deviceId_, secretView(stored ? stored->relaySecret : std::optional<std::string>()));
    json messages = json::array();
    std::size_t bytes = 0;
    // Defaults to the oldest entry of the batch, so failed entries skipped at its end are still
    // passed over by the next batch.
    std::string lastId = batch.back().id;
    for (const Entry& entry : batch) {
      if (entry.syncState == sync_state::kFailed) continue;
      json wire = toRelayForm(entry);
      if (entry.deviceId == deviceId_) wire["device_id"] = masked;
      const std::size_t size = wire.dump().size();
      // The first message always goes in, even alone over the limit, so a chunk is never empty;
      // with 16 KiB messages, 32 fill exactly 512 KiB and the 33rd is cut off.
      if (!messages.empty() && bytes + size > kMaxChunkBytes) {
        // The rest of the batch follows in the next chunk, after the peer's ack.
        lastId = messages.back()["id"].get<std::string>();
        break;
      }
      bytes += size;
      messages.push_back(std::move(wire));
    }
    // A batch of only failed entries sends nothing, so the loop moves past it at once rather than
    // waiting for an ack that would never come.
    if (messages.empty()) {
      kHistorySyncManagerLog("Batch of " + std::to_string(batch.size()) + " contained no transportable messages. Fetching next batch...");
      before = lastId;
      continue;
    }
    kHistorySyncManagerLog("Sending history_chunk with " + std::to_string(messages.size()) + " messages for room=" + room +
         " (lastMsgId=" + lastId + ")...");
    armTimeout();
    const json fields = {{"messages", std::move(messages)}, {"last_message_id", lastId}};
    // One chunk per call; the next goes out only when the peer's history_ack arrives.
    co_await send("history_chunk", fields);
    co_return;
  }
}

asio::awaitable<void> HistorySyncManager::onChunk(json message) {
  if (state_ != HistorySyncState::receiving || !transferMatches(message)) {
    kHistorySyncManagerLog("Ignoring history_chunk because state=" + std::string(toString(state_)) +
         " (expected receiving) or transferId mismatch");
    co_return;
  }
  const std::string room = *activeRoom_;
  const std::optional<std::string> transfer = transferId_;
  const auto list = message.find("messages");
  // A chunk with no messages array counts as empty and is still acknowledged below, so the donor
  // moves on.
  const std::size_t count = list != message.end() && list->is_array() ? list->size() : 0;
  // An oversized chunk ends the whole transfer rather than being trimmed: 201 messages resets to
  // idle, while 200 are accepted.
  if (count > static_cast<std::size_t>(kBatchSize)) {
    kHistorySyncManagerLog("Refusing history_chunk with " + std::to_string(count) + " messages for room=" + room + " (at most " +
         std::to_string(kBatchSize) + ")");
    reset("Oversized history_chunk");
    co_return;
  }
  kHistorySyncManagerLog("Received history_chunk with " + std::to_string(count) + " messages for room=" + room);

  const std::optional<Room> stored = co_await database_.getRoom(room);
  // If the room has left the vault meanwhile, the transfer ends instead of storing entries for it.
  if (!stored) {
    reset("Room gone");
    co_return;
  }
  const std::string masked = crypto::maskDeviceId(deviceId_, secretView(stored->relaySecret));
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const json& item = (*list)[i];
    // Items that are not objects, and entries without an id, are skipped.
    if (!item.is_object()) continue;
    Entry entry = entryFromMap(item);
    if (entry.id.empty()) continue;
    // Whatever room the peer names, a chunk of this transfer belongs to this transfer's room.
    entry.roomId = stored->id;
    // Entries this device sent arrive under its masked id and are given back the plain id.
    if (entry.deviceId == masked) entry.deviceId = deviceId_;
    entry.syncState = sync_state::kOnRelay;
    entry.isSynced = true;
    entries.push_back(std::move(entry));
  }
  if (!entries.empty()) {
    entries = co_await keyring_.decryptEntries(std::move(entries), "HistorySyncManager: Failed to decrypt history entry ");
    // Counted after decryption, so the log reports what was handed to the vault.
    const std::size_t storedCount = entries.size();
    co_await database_.upsertRemoteEntries(std::move(entries));
    kHistorySyncManagerLog("Ingested " + std::to_string(storedCount) + " history messages into DB for room=" + room);
    if (onChunkIngested_) onChunkIngested_(room);
  }
  // The vault awaits may have let a reset or another transfer in; then no ack goes out, since it
  // would carry the wrong transfer id.
  if (state_ != HistorySyncState::receiving || transferId_ != transfer) co_return;
  // The ack repeats the donor's last_message_id, which anchors the donor's next batch.
  lastMessageId_ = jf::text(message, "last_message_id");
  kHistorySyncManagerLog("Sending history_ack for last_message_id=" + orNull(lastMessageId_) + " in room=" + room);
  armTimeout();
  const json fields = {{"last_message_id", lastMessageId_ ? json(*lastMessageId_) : json()}};
  co_await send("history_ack", fields);
}

void HistorySyncManager::onComplete(const json& message) {
  const std::string sender = jf::text(message, "sender_id").value_or("unknown");
  kHistorySyncManagerLog("Received history_complete from " + sender + " for room=" + orNull(activeRoom_));
  if (state_ != HistorySyncState::receiving || !transferMatches(message)) return;
  const std::string room = *activeRoom_;
  // The room is copied because reset clears activeRoom_; reset runs first, so onReset fires before
  // onTransferComplete and both see the manager idle.
  reset("Transfer complete (Receiver)");
  if (onTransferComplete_) onTransferComplete_(room);
}

asio::awaitable<bool> HistorySyncManager::send(std::string type, json fields) {
  // With no active room, nothing is sent.
  if (!activeRoom_) co_return false;
  const std::string room = *activeRoom_;
  try {
    // The transfer's own room and credentials, even when another room has been opened meanwhile.
    const std::optional<Room> stored = co_await database_.getRoom(room);
    // Falls back to the engine's active relay secret when the room is missing or has no secret of
    // its own.
    const std::optional<std::string> secret = stored && stored->relaySecret ? stored->relaySecret : sync_.activeRelaySecret();
    json signal = std::move(fields);
    signal["type"] = std::move(type);
    signal["room_id"] = room;
    // A missing transfer id travels as JSON null.
    signal["transfer_id"] = transferId_ ? json(*transferId_) : json();
    signal["sender_id"] = crypto::maskDeviceId(deviceId_, secretView(secret));
    SendOptions options;
    // Addressed by the stored room's id when the room exists, otherwise by the active room string.
    options.room = stored ? stored->id : room;
    options.secret = secret;
    json envelope = {{"type", "history_signal"}, {"signal", std::move(signal)}};
    const bool sent = co_await sync_.sendEnvelope(std::move(envelope), std::move(options));
    co_return sent;
  } catch (const std::exception& e) {
    kHistorySyncManagerLog("Failed to send a history signal for room=" + room + ": " + e.what());
  }
  co_return false;
}

void HistorySyncManager::reset(const std::string& reason) {
  // Copied before clearing so onReset still receives the room; a reset with no active room calls
  // nothing, and held_ and lastMessageId_ are kept.
  const std::optional<std::string> room = activeRoom_;
  kHistorySyncManagerLog("Resetting state from " + std::string(toString(state_)) + " to idle for room=" + orNull(room) +
       ". Reason: " + reason);
  timeout_.cancel();
  state_ = HistorySyncState::idle;
  activeRoom_.reset();
  transferId_.reset();
  if (room && onReset_) onReset_(*room);
}

void HistorySyncManager::armTimeout() {
  // The callback holds only a weak pointer, so a pending time-out neither keeps the manager alive
  // nor touches one already destroyed.
  std::weak_ptr<HistorySyncManager> weak = weak_from_this();
  timeout_.arm(timings_.historyStepTimeout, [weak] {
    auto self = weak.lock();
    // A time-out that fires after the state is already idle does nothing.
    if (!self || self->state_ == HistorySyncState::idle) return;
    kHistorySyncManagerLog("Timeout reached in state=" + std::string(toString(self->state_)) + " for room=" + orNull(self->activeRoom_));
    self->reset("Timeout");
  });
}

bool HistorySyncManager::transferMatches(const json& message) const {
  const std::optional<std::string> transfer = jf::text(message, "transfer_id");
  // Both ids must be present and equal; a message or a side without a transfer id never matches.
  return transfer && transferId_ && *transfer == *transferId_;
}

}  // namespace qm
