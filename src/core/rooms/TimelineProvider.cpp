/*
 * Keeps the open room's timeline in entries_. reload() rebuilds it from the vault, and sync engine
 * events patch it in place between reloads. Reloads never overlap: a call made during one sets a
 * flag and is replayed once afterwards, and results are dropped if another room was opened while
 * the vault was read. Sent messages stay in pendingEntries_ until a vault read returns them, and
 * relay acknowledgements stay in unflushedStates_ until the vault row catches up, so neither
 * flickers back during a reload. Background work runs through tasks_, and timer callbacks hold
 * only a weak pointer, so the object must be owned by a shared_ptr from create().
 */
#include "rooms/TimelineProvider.h"

#include <algorithm>
#include <exception>

#include "util/Log.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;

const Logger kTimelineProviderLog{"TimelineProvider: "};

// A fully offline room takes local time, skips the pending limit and the push, counts as synced
// once stored, and never locks the composer.
bool isFullyOffline(const Room& room) { return room.status == room_status::kFullyOffline; }

}  // namespace

// Strict weak ordering for std::sort that puts larger keys first. For example, with equal
// createdAt, deviceId "b" sorts before "a", and a full tie on all three keys compares false both
// ways.
bool timelineBefore(const Entry& a, const Entry& b) {
  if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
  if (a.deviceId != b.deviceId) return a.deviceId > b.deviceId;
  return a.id > b.id;
}

// Works byte by byte on ASCII only: "Room_A1" becomes "room-a1", and every other byte, including
// non-ASCII letters, stays as it is.
std::string normalizedRoomId(std::string_view roomId) {
  std::string out(roomId);
  for (char& c : out) {
    if (c == '_') c = '-';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The constructor is private, so std::make_shared cannot reach it. The holder must live in a
// shared_ptr because weak_from_this and shared_from_this are used throughout.
std::shared_ptr<TimelineProvider> TimelineProvider::create(Setup setup) {
  return std::shared_ptr<TimelineProvider>(new TimelineProvider(std::move(setup)));
}

// The timers and the task group are built from setup_.executor, which is valid only because setup_
// is declared before them and is therefore initialised first.
TimelineProvider::TimelineProvider(Setup setup)
    : setup_(std::move(setup)), notifyTimer_(setup_.executor), refreshTimer_(setup_.executor), tasks_(setup_.executor) {}

TimelineProvider::~TimelineProvider() { tasks_.cancelAll(); }

void TimelineProvider::spawn(asio::awaitable<void> op, std::string what) { tasks_.spawn(std::move(op), std::move(what)); }

void TimelineProvider::bindServices(Bindings next) {
  // An uninitialised container, or one without an engine, leaves the previous bindings and
  // subscription untouched.
  if (!next.initialized || next.engine == nullptr) return;
  bindings_ = std::move(next);
  // Subscribing again replaces eventSubscription_. The handler captures a raw this, so it relies
  // on eventSubscription_ ending the subscription, as stop() and reset() do.
  eventSubscription_ = bindings_.engine->events().subscribe([this](const SyncEvent& event) { onEvent(event); });
  std::weak_ptr<TimelineProvider> weak = weak_from_this();
  // The tick holds only a weak pointer, so a tick that fires after the holder is gone does
  // nothing. It also skips the reload while no room is open or the open room has not been loaded
  // yet.
  refreshTimer_.start(setup_.timings.timelineRefresh, [weak] {
    auto self = weak.lock();
    if (!self || !self->currentRoomId_ || !self->loaded_) return;
    // The coroutine takes the holder and the room id as parameters, which are copied into its
    // frame. Lambda captures would die with the lambda object before the coroutine finishes.
    self->spawn([](std::shared_ptr<TimelineProvider> holder, std::string room) -> asio::awaitable<void> {
      co_await holder->reload(room);
    }(self, *self->currentRoomId_), "TimelineProvider: periodic refresh");
  });
}

// ---- notifications

void TimelineProvider::notifyNow() {
  // Cancelling first drops a coalesced notification that is already due, so a burst of events ends
  // in this one call.
  notifyTimer_.cancel();
  notify();
}

void TimelineProvider::notifySoon() {
  // While a notification is armed, later calls join it: ten events within the window yield a
  // single notify().
  if (notifyTimer_.armed()) return;
  std::weak_ptr<TimelineProvider> weak = weak_from_this();
  notifyTimer_.arm(setup_.timings.notifyCoalesce, [weak] {
    if (auto self = weak.lock()) self->notify();
  });
}

// ---- the open room

void TimelineProvider::openRoom(std::optional<std::string> roomId) {
  // Every per-room cache is emptied, unflushed states included, so nothing of the previous room is
  // merged into the next room's reload.
  textCache_.clear();
  pendingEntries_.clear();
  unflushedStates_.clear();
  entries_.clear();
  // With loaded_ false, the periodic refresh stays off until a reload for the new room completes.
  loaded_ = false;
  offlineLocked_ = false;
  currentRoomId_ = std::move(roomId);
  notifyNow();
}

void TimelineProvider::reset() {
  // The refresh and the subscription are stopped before clearing, so neither fills the emptied
  // timeline again. Spawned tasks keep running, but runReload drops their results because no room
  // is open.
  refreshTimer_.stop();
  eventSubscription_.reset();
  openRoom(std::nullopt);
}

void TimelineProvider::stop() {
  // The timeline contents are left as they are; only work that could still change them or call the
  // bound services is cancelled.
  refreshTimer_.stop();
  notifyTimer_.cancel();
  eventSubscription_.reset();
  tasks_.cancelAll();
}

std::optional<std::string> TimelineProvider::cachedText(const std::string& entryId) const {
  const auto it = textCache_.find(entryId);
  if (it == textCache_.end()) return std::nullopt;
  return it->second;
}

void TimelineProvider::setEntries(std::vector<Entry> entries) {
  // Sorting before truncating keeps the newest entries: with 301 entries, the last one by
  // timelineBefore is cut.
  std::sort(entries.begin(), entries.end(), timelineBefore);
  if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
  entries_ = std::move(entries);
}

// Unlike openRoom, this keeps the current entries and caches, so reloading the same room refreshes
// the list without emptying it first.
asio::awaitable<void> TimelineProvider::showRoom(std::string roomId) {
  if (!bindings_.database) co_return;
  currentRoomId_ = roomId;
  co_await reload(std::move(roomId));
}

asio::awaitable<void> TimelineProvider::reload(std::string roomId) {
  // A call made during a running reload returns at once without waiting; it only marks that one
  // more reload is wanted.
  if (loading_) {
    reloadRequested_ = true;
    co_return;
  }
  if (!bindings_.database) co_return;
  // Keeps the holder alive across the suspensions below.
  auto self = shared_from_this();
  loading_ = true;
  reloadRequested_ = false;
  // The failure is held rather than propagated at once, so loading_ is cleared first. Otherwise
  // every later call would only set reloadRequested_, and no reload would ever run again.
  std::exception_ptr failure;
  try {
    co_await runReload(roomId);
  } catch (...) {
    failure = std::current_exception();
  }
  loading_ = false;
  // The replay reads currentRoomId_ at this point, so a request made for a room that has since
  // been left reloads the open one instead. It is spawned rather than awaited, so this call does
  // not wait for it.
  if (reloadRequested_ && currentRoomId_) {
    // A request that arrived meanwhile is replayed once, for the room open now.
    reloadRequested_ = false;
    spawn([](std::shared_ptr<TimelineProvider> holder, std::string room) -> asio::awaitable<void> {
      co_await holder->reload(room);
    }(self, *currentRoomId_), "TimelineProvider: replayed reload");
  }
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> TimelineProvider::runReload(std::string roomId) {
  DatabaseService& database = *bindings_.database;
  std::vector<Entry> latest = co_await database.getLatestEntries(roomId);
  if (currentRoomId_ != roomId) co_return;  // another room was opened meanwhile

  const std::optional<Room> room = co_await database.getRoom(roomId);
  const std::int64_t pending = co_await database.countPending(roomId);
  // Checked again because the two awaits above can also span a room switch.
  if (currentRoomId_ != roomId) co_return;
  // Example: a relay room with 25 pending entries locks the composer and one with 24 does not. A
  // missing room or a fully offline one never locks it.
  offlineLocked_ = room && !isFullyOffline(*room) && pending > kMaxPending;

  // Pending entries that the vault now returns are dropped, so the vault's copy, with its stored
  // states, is the one listed.
  for (const Entry& entry : latest) pendingEntries_.erase(entry.id);
  // Patches are applied to the vault rows only; the pending entries appended next are local copies
  // with no relay states.
  applyUnflushedStates(latest);
  for (const auto& [id, entry] : pendingEntries_) {
    if (normalizedRoomId(entry.roomId) == normalizedRoomId(roomId)) latest.push_back(entry);
  }
  setEntries(std::move(latest));
  loaded_ = true;
  // Listeners are told before receipts go out, so the screen does not wait on the engine. A
  // receipt error still reaches reload's caller, even though the entries are already shown.
  notifyNow();

  if (SyncEngine* engine = bindings_.engine) co_await engine->sendReceipts(roomId);
}

asio::awaitable<void> TimelineProvider::refreshOnResume() {
  if (!currentRoomId_) co_return;
  auto self = shared_from_this();
  const std::string room = *currentRoomId_;
  if (SyncEngine* engine = bindings_.engine) {
    // A sync failure is only logged, so the reload still shows what the vault holds; a reload
    // failure reaches the caller.
    try {
      co_await engine->syncRoom(room);
    } catch (const std::exception& e) {
      kTimelineProviderLog(std::string("sync on resume failed: ") + e.what());
    }
  }
  co_await reload(room);
}

// ---- sending

UtcTime TimelineProvider::sendTime(const Room& room) const {
  // A fully offline room stamps local time. Any other room stamps the relay-corrected clock, which
  // send() checks is bound.
  UtcTime time = isFullyOffline(room) ? setup_.clock->now() : bindings_.clock->now();
  // A new entry always sorts first, even when the clock has not moved or went back.
  if (!entries_.empty() && time <= entries_.front().createdAt) time = entries_.front().createdAt + 1ms;
  return time;
}

asio::awaitable<std::optional<Entry>> TimelineProvider::send(Room room, std::string text) {
  // If any service is missing, the call returns nothing before an id or a sequence number is
  // taken.
  if (!bindings_.database || !bindings_.crypto || !bindings_.clock || !bindings_.engine || !bindings_.deviceId) {
    co_return std::nullopt;
  }
  auto self = shared_from_this();
  DatabaseService& database = *bindings_.database;
  Entry entry;
  entry.id = newUuidV4();
  if (!isFullyOffline(room)) {
    // The limit is checked against the vault before anything is reserved or listed, so a refused
    // message leaves no trace.
    const std::int64_t pending = co_await database.countPending(room.id);
    if (pending > kMaxPending) throw OfflineLimitReached();
  }
  // Each send reserves the room's next local sequence number in the vault, even if the background
  // part fails later.
  const std::int64_t sequence = co_await database.takeNextLocalSeq(room.id);
  entry.createdAt = sendTime(room);
  entry.updatedAt = entry.createdAt;
  entry.roomId = room.id;
  entry.deviceId = *bindings_.deviceId;
  entry.isSynced = false;
  entry.isDeleted = false;
  entry.syncState = sync_state::kNew;
  entry.ackState = 0;
  entry.receiptSent = false;
  entry.sequenceNumber = sequence;
  entry.roomKeyRef = room.roomKeyRef;
  entry.decryptedContent = text;

  // The pending copy lets a reload list the entry before the vault stores it. The cached text
  // spares displayText a decryption.
  pendingEntries_[entry.id] = entry;
  textCache_[entry.id] = text;
  // The entry is listed now only when its room, after normalisation, is the open one.
  if (currentRoomId_ && normalizedRoomId(*currentRoomId_) == normalizedRoomId(room.id)) {
    std::vector<Entry> listed = entries_;
    listed.push_back(entry);
    setEntries(std::move(listed));
  }
  notifyNow();
  // room and text are moved into finishSend's frame and entry is copied, so the entry returned to
  // the caller stays valid.
  spawn(finishSend(std::move(room), entry, std::move(text)), "TimelineProvider: send");
  co_return entry;
}

asio::awaitable<void> TimelineProvider::finishSend(Room room, Entry entry, std::string text) {
  auto self = shared_from_this();
  try {
    const SealedText sealed = co_await bindings_.crypto->encryptMessage(std::move(text), room.roomKeyRef);
    entry.ciphertext = sealed.ciphertext;
    entry.nonce = sealed.nonce;
    if (isFullyOffline(room)) {
      // A local-only entry is complete once stored.
      entry.syncState = sync_state::kOnRelay;
      entry.isSynced = true;
    }
    co_await bindings_.database->insertEntry(entry);
    // An unset offlineMode function counts as online. The push is skipped for fully offline rooms
    // and in offline mode, which leaves the stored entry waiting.
    const bool offline = bindings_.offlineMode && bindings_.offlineMode();
    if (!isFullyOffline(room) && !offline) co_await bindings_.engine->push(room.id, entry.id);
    // This reload replaces the pending copy with the stored one. An exception here or in any step
    // above ends in the catch below.
    co_await reload(room.id);
    co_return;
  } catch (const std::exception& e) {
    kTimelineProviderLog(std::string("send failed: ") + e.what());
  }
  // Dropping the pending copy removes the entry from the next list, unless the insert had already
  // succeeded, in which case the reload lists the vault's copy. Errors are only logged, since
  // nobody awaits this task.
  pendingEntries_.erase(entry.id);
  try {
    co_await reload(room.id);
  } catch (const std::exception& e) {
    kTimelineProviderLog(std::string("reload after a failed send failed: ") + e.what());
  }
}

// ---- display texts

asio::awaitable<std::string> TimelineProvider::displayText(Entry entry, std::optional<Room> room) {
  if (entry.decryptedContent) co_return *entry.decryptedContent;
  // Markers are never returned from the cache, so an entry that failed before is decrypted again
  // on each call.
  if (auto cached = cachedText(entry.id); cached && *cached != kEncryptedMarker && *cached != kErrorMarker) {
    co_return *cached;
  }
  // No decryption is tried and nothing is cached while the room is unknown, its key reference
  // still has the pending prefix, or no engine is bound. A later call tries again.
  if (!room || room->roomKeyRef.starts_with(kPendingKeyRefPrefix) || !bindings_.engine) {
    co_return std::string(kPendingText);
  }
  auto self = shared_from_this();
  // The id is copied before the entry is moved into the engine call.
  const std::string id = entry.id;
  try {
    const Entry opened = co_await bindings_.engine->decryptEntry(std::move(entry));
    // The engine's failure text counts as no text, so the entry is cached as encrypted.
    if (opened.decryptedContent && *opened.decryptedContent != "[Decryption Failed]") {
      textCache_[id] = *opened.decryptedContent;
      // Other views may still show the placeholder, so listeners are told; the notifications of a
      // screenful of decryptions are coalesced.
      notifySoon();
      co_return *opened.decryptedContent;
    }
    textCache_[id] = std::string(kEncryptedMarker);
    co_return std::string(kEncryptedMarker);
  } catch (const std::exception& e) {
    kTimelineProviderLog(std::string("decryption failed: ") + e.what());
  }
  // A throw caches the error marker but shows the pending text.
  textCache_[id] = std::string(kErrorMarker);
  co_return std::string(kPendingText);
}

// ---- engine events

bool TimelineProvider::sameRoom(std::string_view eventRoom) const {
  return currentRoomId_ && normalizedRoomId(*currentRoomId_) == normalizedRoomId(eventRoom);
}

void TimelineProvider::onEvent(const SyncEvent& event) {
  if (!currentRoomId_) return;
  // A kick is matched on the exact id, not the normalised one. It clears the list, the texts and
  // the open room, so later events are ignored until a room is opened.
  if (event.kind == SyncEventType::kicked) {
    if (event.roomId != *currentRoomId_) return;
    entries_.clear();
    textCache_.clear();
    currentRoomId_.reset();
    notifyNow();
    return;
  }
  if (!sameRoom(event.roomId)) return;
  switch (event.kind) {
    // An event that carries its entry is merged without reading the vault; one without falls
    // through to a full reload.
    case SyncEventType::entryReceived:
      if (event.entry) {
        mergeEntry(*event.entry);
        notifySoon();
        break;
      }
      [[fallthrough]];
    case SyncEventType::localUpdated:
      // The reload goes through showRoom, so the database check comes first.
      spawn([](std::shared_ptr<TimelineProvider> holder, std::string room) -> asio::awaitable<void> {
        co_await holder->showRoom(room);
      }(shared_from_this(), *currentRoomId_), "TimelineProvider: reload after an engine event");
      break;
    case SyncEventType::entryAcked:
      patchStates(event);
      break;
    default:
      break;
  }
}

void TimelineProvider::mergeEntry(const Entry& entry) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == entry.id; });
  // A new id is added, and the list is re-sorted and cut to kMaxEntries; the caller sends the
  // notification.
  if (it == entries_.end()) {
    std::vector<Entry> listed = entries_;
    listed.push_back(entry);
    setEntries(std::move(listed));
    return;
  }
  // A listed entry is replaced only by one that brings the text it lacked.
  if (!it->decryptedContent && entry.decryptedContent) *it = entry;
}

void TimelineProvider::patchStates(const SyncEvent& event) {
  // A missing payload becomes an empty object, so the lookups below need no null checks.
  const nlohmann::json data = event.data.value_or(nlohmann::json::object());
  std::vector<std::string> ids;
  // ids come from data["ids"], skipping non-string items. Without that array, the event's subject
  // is the one id, unless it is "batch", which names no entry.
  if (data.is_object() && data.contains("ids") && data["ids"].is_array()) {
    for (const auto& id : data["ids"]) {
      if (id.is_string()) ids.push_back(id.get<std::string>());
    }
  } else if (event.subject != "batch") {
    ids.push_back(event.subject);
  }
  if (ids.empty()) return;
  // Only integer values count; a string or a float in the field reads as absent.
  const auto number = [&](const char* key) -> std::optional<std::int64_t> {
    if (!data.is_object() || !data.contains(key) || !data[key].is_number_integer()) return std::nullopt;
    return data[key].get<std::int64_t>();
  };
  const std::optional<std::int64_t> syncState = number("syncState");
  const std::optional<std::int64_t> ackState = number("ackState");
  const std::optional<std::int64_t> serverSeq = number("serverSeq");

  // Only the forward moves that the vault learns later are remembered: the relay's acceptance
  // and the peer's receipt. A failure is stored before it is reported.
  if (syncState == sync_state::kOnRelay || ackState) {
    // Comparing the optional to kOnRelay is false when syncState is absent. At the cap, the whole
    // map is dropped rather than trimmed.
    if (unflushedStates_.size() >= kMaxEntries) unflushedStates_.clear();  // a reload restores them
    for (const std::string& id : ids) {
      // operator[] creates a patch for a new id. ackState keeps the highest value seen: a
      // remembered 2 stays 2 when a later event reports 1.
      StatePatch& remembered = unflushedStates_[id];
      if (syncState == sync_state::kOnRelay) remembered.syncState = syncState;
      if (ackState) remembered.ackState = std::max(*ackState, remembered.ackState.value_or(0));
      if (serverSeq) remembered.serverSeq = serverSeq;
    }
  }

  bool changed = false;
  // Each entry is patched on a copy and written back only on a real change, so a repeated event
  // neither re-sorts nor notifies.
  for (Entry& entry : entries_) {
    if (std::find(ids.begin(), ids.end(), entry.id) == ids.end()) continue;
    Entry patched = entry;
    if (syncState) patched.syncState = *syncState;
    if (syncState == sync_state::kOnRelay) patched.isSynced = true;
    if (ackState) patched.ackState = *ackState;
    if (serverSeq) patched.serverSeq = serverSeq;
    if (patched != entry) {
      entry = std::move(patched);
      changed = true;
    }
  }
  if (!changed) return;
  // A copy is passed because setEntries takes its vector by value and then assigns it to entries_.
  setEntries(std::vector<Entry>(entries_));
  notifySoon();
}

void TimelineProvider::applyUnflushedStates(std::vector<Entry>& loaded) {
  for (Entry& entry : loaded) {
    const auto it = unflushedStates_.find(entry.id);
    if (it == unflushedStates_.end()) continue;
    const StatePatch& patch = it->second;
    // A patch is erased once the vault row holds it: the same syncState and an ackState at least
    // as high. Example: a patch with ackState 2 over a stored 1 shows 2 and is kept; once a reload
    // reads 2, it is erased.
    const bool syncStored = !patch.syncState || entry.syncState == *patch.syncState;
    const bool ackStored = !patch.ackState || entry.ackState >= *patch.ackState;
    if (syncStored && ackStored) {
      unflushedStates_.erase(it);
      continue;
    }
    // A remembered syncState is only ever kOnRelay, so overlaying it also marks the entry synced.
    if (!syncStored) {
      entry.syncState = *patch.syncState;
      entry.isSynced = true;
      if (patch.serverSeq) entry.serverSeq = patch.serverSeq;
    }
    if (!ackStored) entry.ackState = *patch.ackState;
  }
}

}  // namespace qm
