// Sync engine benchmark, run against a relay of scripts/with-relay with two installations that
// hold a room directly in their vaults. Reports ratios measured in one run:
//  1. send to the peer's timeline (seal, store, push on one side; verify, decrypt, store and
//     announce on the other) per message, p50/p99, against the relay database's raw
//     INSERT -> NOTIFY latency; targets p50 <= 5x raw, p99 <= 20 ms;
//  2. a pull catch-up of 250 entries (pages, verification, decryption, ingest) against the sum
//     of its raw parts: the page requests through the relay client, verification and
//     decryption as plain function calls, and the vault's ingest of the same entries;
//  3. a history restore of 10,000 entries end to end against the sum of its parts: decryption,
//     the vault's ingest, and the transport round trips of its 50 chunks (a chunk-sized
//     envelope one way, a small one back); target <= 2 s.
// QM_BENCH_QUICK=1 runs small sizes (a smoke run that judges no time).
#include <cstdio>
#include <cstdlib>
#include <map>

#include <boost/asio/steady_timer.hpp>

#include "crypto/Derivations.h"
#include "crypto/EnvelopeSignature.h"
#include "crypto/TextSeal.h"
#include "relay/LatencyBaseline.h"
#include "report/BenchResult.h"
#include "support/EngineDevice.h"
#include "util/CoreLoop.h"
#include "util/Uuid.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
using bench::millisSince;
using bench::sleepFor;
using bench::SteadyClock;
using test::EngineDevice;
using test::SharedRoom;

struct Sizes {
  int messages;
  int pullRounds;
  int pullEntries;
  int historyEntries;
};

// Waits (on the loop) until the predicate holds, polling every millisecond; false after `limit`.
template <class Pred>
asio::awaitable<bool> until(Pred pred, std::chrono::milliseconds limit) {
  const auto end = SteadyClock::now() + limit;
  while (!pred()) {
    if (SteadyClock::now() > end) co_return false;
    co_await sleepFor(std::chrono::milliseconds(1));
  }
  co_return true;
}

// Both devices hold the room with each other as peer.
asio::awaitable<void> installBoth(EngineDevice& a, EngineDevice& b, const SharedRoom& room) {
  (void)co_await a.install(room, b.maskedIn(room));
  (void)co_await b.install(room, a.maskedIn(room));
}

// `count` entries of this device, already on the relay, sealed directly with the message key.
std::vector<Entry> sealedHistory(EngineDevice& device, const SharedRoom& room, int count, const std::string& roomId) {
  const SecretBytes key = crypto::deriveMessageKey(room.master);
  const UtcTime start = SystemClock::instance().now() - std::chrono::hours(2);
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const SealedText sealed = crypto::sealText("history entry number " + std::to_string(i), key);
    Entry entry;
    entry.id = newUuidV4();
    entry.roomId = roomId;
    entry.ciphertext = sealed.ciphertext;
    entry.nonce = sealed.nonce;
    entry.createdAt = start + std::chrono::milliseconds(i);
    entry.updatedAt = entry.createdAt;
    entry.deviceId = device.deviceId();
    entry.syncState = sync_state::kOnRelay;
    entry.isSynced = true;
    entry.roomKeyRef = room.keyRef;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// ---- 1. send to the peer's timeline

asio::awaitable<std::vector<double>> timelineLatencies(EngineDevice& a, EngineDevice& b, const SharedRoom& room, int count) {
  std::map<std::string, SteadyClock::time_point> sentAt;
  std::vector<double> latencies;
  Subscription shown = b.engine->events().subscribe([&](const SyncEvent& event) {
    // The second announcement of a live entry carries its text: the timeline shows it then.
    if (event.kind != SyncEventType::entryReceived || !event.entry || !event.entry->decryptedContent) return;
    const auto it = sentAt.find(event.subject);
    if (it == sentAt.end()) return;
    latencies.push_back(millisSince(it->second));
    sentAt.erase(it);
  });
  for (int i = 0; i < count; ++i) {
    const auto start = SteadyClock::now();
    Entry entry = co_await a.sealedEntry(room, "message " + std::to_string(i));
    sentAt[entry.id] = start;
    const std::string id = entry.id;
    co_await a.database->insertEntry(std::move(entry));
    co_await a.engine->push(room.id, id);
    co_await sleepFor(std::chrono::milliseconds(2));
  }
  (void)co_await until([&] { return sentAt.empty(); }, std::chrono::seconds(10));
  co_return latencies;
}

// ---- 2. pull catch-up

struct CatchUp {
  double engineMs = 0;
  double pagesMs = 0, verifyMs = 0, decryptMs = 0, ingestMs = 0;
  double parts() const { return pagesMs + verifyMs + decryptMs + ingestMs; }
};

// The page requests of a catch-up through the relay client (with the room headers the channel
// left as defaults), returning every row.
asio::awaitable<std::vector<json>> rawPages(EngineDevice& b) {
  std::vector<json> rows;
  json params = json::object();
  for (;;) {
    const json page = co_await b.transport->relay->rpc("pull_room_history", params);
    for (const json& row : page) rows.push_back(row);
    if (page.size() < 50) break;
    params = {{"p_after_at", page.back()["r_created_at"]}, {"p_after_id", page.back()["r_id"]}};
  }
  co_return rows;
}

asio::awaitable<CatchUp> pullCatchUp(EngineDevice& a, EngineDevice& b, int entries) {
  const SharedRoom room = test::makeSharedRoom();
  co_await installBoth(a, b, room);
  co_await a.engine->syncRoom(room.id);  // publishes it
  co_await b.engine->syncRoom(room.id);
  for (int i = 0; i < entries; ++i) {
    Entry entry = co_await a.sealedEntry(room, "catch-up entry " + std::to_string(i));
    co_await a.database->insertEntry(std::move(entry));
  }
  co_await a.engine->push(room.id);

  // The engine: from the channel connecting to the end of the pull pass (five full pages, then
  // an empty one).
  CatchUp result;
  std::optional<SteadyClock::time_point> connectedAt;
  int batches = 0;
  bool done = false;
  Subscription states = b.transport->sync->connectionStates().subscribe([&](SyncConnectionState state) {
    if (state == SyncConnectionState::connected && !connectedAt) connectedAt = SteadyClock::now();
  });
  Subscription events = b.engine->events().subscribe([&](const SyncEvent& event) {
    if (event.roomId != room.id || done) return;
    if (event.kind == SyncEventType::entryReceived && event.subject == "batch") ++batches;
    if (event.kind == SyncEventType::localUpdated && batches * 50 >= entries && connectedAt) {
      result.engineMs = millisSince(*connectedAt);
      done = true;
    }
  });
  (void)co_await b.connect(room);
  (void)co_await until([&] { return done; }, std::chrono::seconds(60));

  // Its parts, on the same rows.
  auto start = SteadyClock::now();
  const std::vector<json> rows = co_await rawPages(b);
  result.pagesMs = millisSince(start);
  std::vector<json> envelopes;
  for (const json& row : rows) {
    if (row["r_payload"].value("type", "") == "event") envelopes.push_back(row["r_payload"]);
  }
  start = SteadyClock::now();
  (void)crypto::verifyEnvelopes(envelopes, {room.relaySecret});
  result.verifyMs = millisSince(start);
  const SecretBytes key = crypto::deriveMessageKey(room.master);
  const SharedRoom scratch = test::makeSharedRoom();
  (void)co_await b.install(scratch, std::nullopt);
  std::vector<Entry> decoded;
  start = SteadyClock::now();
  for (const json& envelope : envelopes) {
    Entry entry = entryFromMap(envelope["event"]);
    entry.decryptedContent = crypto::openText(entry.ciphertext, entry.nonce, key);
    decoded.push_back(std::move(entry));
  }
  result.decryptMs = millisSince(start);
  for (Entry& entry : decoded) {
    entry.roomId = scratch.id;
    entry.id = newUuidV4();
    entry.syncState = sync_state::kOnRelay;
    entry.isSynced = true;
  }
  start = SteadyClock::now();
  co_await b.database->upsertRemoteEntries(std::move(decoded));
  result.ingestMs = millisSince(start);
  co_return result;
}

// ---- 3. history restore

struct Restore {
  double engineMs = 0;
  double decryptMs = 0, ingestMs = 0, relayMs = 0;
  double parts() const { return decryptMs + ingestMs + relayMs; }
  std::size_t restored = 0;
};

// One chunk-sized envelope from a to b and a small one back, through the transports.
asio::awaitable<double> chunkRoundTrips(EngineDevice& a, EngineDevice& b, const json& chunk, int rounds) {
  std::string awaited;
  bool arrivedAtB = false, arrivedAtA = false;
  Subscription atB = b.transport->sync->incoming().subscribe([&](const json& item) {
    if (item.value("bench_id", "") == awaited) arrivedAtB = true;
  });
  Subscription atA = a.transport->sync->incoming().subscribe([&](const json& item) {
    if (item.value("bench_id", "") == awaited) arrivedAtA = true;
  });
  const auto start = SteadyClock::now();
  for (int i = 0; i < rounds; ++i) {
    awaited = newUuidV4();
    arrivedAtB = arrivedAtA = false;
    json there = {{"type", "bench_chunk"}, {"bench_id", awaited}, {"signal", chunk}};
    (void)co_await a.transport->sync->sendEnvelope(std::move(there));
    (void)co_await until([&] { return arrivedAtB; }, std::chrono::seconds(10));
    json back = {{"type", "bench_ack"}, {"bench_id", awaited}};
    (void)co_await b.transport->sync->sendEnvelope(std::move(back));
    (void)co_await until([&] { return arrivedAtA; }, std::chrono::seconds(10));
  }
  co_return millisSince(start);
}

asio::awaitable<Restore> historyRestore(EngineDevice& a, EngineDevice& b, int count) {
  const SharedRoom room = test::makeSharedRoom();
  co_await installBoth(a, b, room);
  const std::vector<Entry> history = sealedHistory(a, room, count, room.id);
  for (std::size_t from = 0; from < history.size(); from += 1000) {
    const auto to = std::min(history.size(), from + 1000);
    std::vector<Entry> part(history.begin() + static_cast<std::ptrdiff_t>(from), history.begin() + static_cast<std::ptrdiff_t>(to));
    co_await a.database->upsertRemoteEntries(std::move(part));
  }
  (void)co_await a.connect(room);

  Restore result;
  std::optional<SteadyClock::time_point> connectedAt;
  bool complete = false;
  Subscription states = b.transport->sync->connectionStates().subscribe([&](SyncConnectionState state) {
    if (state == SyncConnectionState::connected && !connectedAt) connectedAt = SteadyClock::now();
  });
  Subscription events = b.engine->events().subscribe([&](const SyncEvent& event) {
    if (event.kind == SyncEventType::historyRecoveryComplete && event.roomId == room.id && connectedAt && !complete) {
      result.engineMs = millisSince(*connectedAt);
      complete = true;
    }
  });
  (void)co_await b.connect(room);  // connecting asks the peer for the room's history
  (void)co_await until([&] { return complete; }, std::chrono::seconds(120));
  result.restored = (co_await b.entries(room.id)).size();

  // Its parts: the same decryption and ingest, and the relay round trips of as many chunks.
  const SecretBytes key = crypto::deriveMessageKey(room.master);
  std::vector<Entry> decoded = history;
  auto start = SteadyClock::now();
  for (Entry& entry : decoded) entry.decryptedContent = crypto::openText(entry.ciphertext, entry.nonce, key);
  result.decryptMs = millisSince(start);
  const SharedRoom scratch = test::makeSharedRoom();
  (void)co_await b.install(scratch, std::nullopt);
  for (Entry& entry : decoded) {
    entry.roomId = scratch.id;
    entry.id = newUuidV4();
  }
  start = SteadyClock::now();
  for (std::size_t from = 0; from < decoded.size(); from += 200) {
    const auto to = std::min(decoded.size(), from + 200);
    std::vector<Entry> part(decoded.begin() + static_cast<std::ptrdiff_t>(from), decoded.begin() + static_cast<std::ptrdiff_t>(to));
    co_await b.database->upsertRemoteEntries(std::move(part));
  }
  result.ingestMs = millisSince(start);
  json chunk = {{"type", "history_chunk"}, {"messages", json::array()}};
  for (std::size_t i = 0; i < 200 && i < history.size(); ++i) chunk["messages"].push_back(toRelayForm(history[i]));
  result.relayMs = co_await chunkRoundTrips(a, b, chunk, (count + 199) / 200);
  co_return result;
}

}  // namespace
}  // namespace qm

int main() {
  using namespace qm;
  if (!std::getenv("QUILLMERE_RELAY_DB")) {
    std::fprintf(stderr, "run under scripts/with-relay\n");
    return 2;
  }
  const bool quick = std::getenv("QM_BENCH_QUICK") != nullptr;
  const Sizes sizes = quick ? Sizes{30, 1, 250, 1000} : Sizes{1000, 5, 250, 10000};
  test::relaySql("update qm_private.relay_settings set value = '1000000' where key = 'message_rate_limit'");
  test::relaySql("update qm_private.relay_settings set value = '1000000000' where key = 'room_bandwidth_bytes'");

  CoreLoop loop;
  loop.start();
  auto a = loop.call([&] { return std::make_unique<EngineDevice>(loop.executor(), Timings{}); });
  auto b = loop.call([&] { return std::make_unique<EngineDevice>(loop.executor(), Timings{}); });
  loop.runSync(a->start());
  loop.runSync(b->start());
  int status = 0;

  // 1.
  const SharedRoom room = test::makeSharedRoom();
  loop.runSync(installBoth(*a, *b, room));
  loop.runSync(a->connect(room));
  loop.runSync(b->connect(room));
  (void)loop.runSync(timelineLatencies(*a, *b, room, 20));  // warm-up
  const std::vector<double> ours = loop.runSync(timelineLatencies(*a, *b, room, sizes.messages));
  const std::vector<double> raw = loop.runSync(bench::rawNotify(sizes.messages, std::chrono::milliseconds(2)));
  bench::reportLatencies("engine: send to peer timeline / raw INSERT + NOTIFY", ours, raw, bench::Target::ratioAtMost(5),
                         bench::Target::atMost(20));
  const double p50Ratio = bench::percentile(raw, 0.5) > 0 ? bench::percentile(ours, 0.5) / bench::percentile(raw, 0.5) : 0;
  const double p99 = bench::percentile(ours, 0.99);
  std::printf("RATIO send to peer timeline p50: %.2fx (target <= 5x) %s; p99 %.2f ms (target <= 20 ms) %s; shown %zu of %d\n",
              p50Ratio, p50Ratio <= 5 ? "ok" : "ABOVE TARGET", p99, p99 <= 20 ? "ok" : "ABOVE TARGET", ours.size(),
              sizes.messages);
  if (ours.size() != static_cast<std::size_t>(sizes.messages)) status = 1;

  // 2.
  std::vector<double> pullOurs, pullParts;
  for (int round = 0; round < sizes.pullRounds; ++round) {
    const CatchUp c = loop.runSync(pullCatchUp(*a, *b, sizes.pullEntries));
    pullOurs.push_back(c.engineMs);
    pullParts.push_back(c.parts());
    std::printf("RATIO pull catch-up of %d (ours / parts): %.2fx | ours %.1f ms, parts %.1f ms (pages %.1f, verify %.1f, "
                "decrypt %.1f, ingest %.1f)\n",
                sizes.pullEntries, c.parts() > 0 ? c.engineMs / c.parts() : 0, c.engineMs, c.parts(), c.pagesMs,
                c.verifyMs, c.decryptMs, c.ingestMs);
    if (c.engineMs <= 0) status = 1;
  }
  bench::emitResult({"engine: pull catch-up of " + std::to_string(sizes.pullEntries) + " entries / its parts (median of " +
                         std::to_string(sizes.pullRounds) + ")",
                     bench::percentile(pullOurs, 0.5), bench::percentile(pullParts, 0.5), "ms", bench::Target::none()});

  // 3.
  const Restore r = loop.runSync(historyRestore(*a, *b, sizes.historyEntries));
  std::printf("RATIO history restore of %d (ours / parts): %.2fx | ours %.1f ms (target <= 2000 ms) %s, parts %.1f ms "
              "(decrypt %.1f, ingest %.1f, relay round trips %.1f); restored %zu\n",
              sizes.historyEntries, r.parts() > 0 ? r.engineMs / r.parts() : 0, r.engineMs,
              r.engineMs <= 2000 ? "ok" : "ABOVE TARGET", r.parts(), r.decryptMs, r.ingestMs, r.relayMs, r.restored);
  bench::emitResult({"engine: history restore of " + std::to_string(sizes.historyEntries) + " entries / its parts",
                     r.engineMs, r.parts(), "ms", bench::Target::atMost(2000)});
  if (r.restored != static_cast<std::size_t>(sizes.historyEntries)) status = 1;

  loop.runSync(a->engine->dispose());
  loop.runSync(b->engine->dispose());
  loop.call([&] {
    a.reset();
    b.reset();
  });
  loop.stop();
  test::relaySql("update qm_private.relay_settings set value = '300' where key = 'message_rate_limit'");
  test::relaySql("update qm_private.relay_settings set value = '67108864' where key = 'room_bandwidth_bytes'");
  return status;
}
