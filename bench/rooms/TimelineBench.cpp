// Timeline benchmark: opening a room of 10,000 entries in a started installation, measured until
// the first 100 display texts are produced (the timeline switches to the room, reads its newest
// entries and merges the pending ones, then each listed entry's text is produced), against the
// raw vault read of the same 100 rows on an open SQLCipher connection, in the same run:
//  1. texts stored with the entries (how received and sent messages are kept): ours / raw read;
//  2. texts sealed only (each is decrypted on a worker on first display): ours / (raw read + raw
//     AES-GCM opening of the 100 texts).
// Most of our time goes to two reads of the reload that walk the room's whole history (the
// count of unsent entries and the search for entries without a read receipt): the schema has
// no index that serves them.
// Prints "RATIO <label>: <x>x (median of N)" lines. QM_BENCH_QUICK=1 runs a small room (a smoke
// run that judges no time).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sqlite3.h>

#include "app/StateHolders.h"
#include "crypto/Derivations.h"
#include "crypto/TextSeal.h"
#include "platform/FileSecureStore.h"
#include "report/BenchResult.h"
#include "settings/SettingsKeys.h"
#include "util/Base64.h"
#include "util/CoreLoop.h"
#include "util/Uuid.h"
#include "util/WaitUntil.h"
#include "vault/TimelineQueries.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr int kShown = 100;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A throw-away profile folder, removed at the end.
struct Folder {
  Folder() {
    char pattern[] = "/tmp/qm-timeline-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// The peer's entries of a room, sealed under the room's message key; with `withText` they also
// carry their text, as the engine stores what it received.
std::vector<Entry> makeEntries(const Room& room, ByteView masterSecret, int count, bool withText) {
  const SecretBytes key = crypto::deriveMessageKey(masterSecret);
  const UtcTime start = SystemClock::instance().now() - std::chrono::hours(24);
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string text = "message number " + std::to_string(i) + " of a long conversation";
    const SealedText sealed = crypto::sealText(text, key.view());
    Entry entry;
    entry.id = newUuidV4();
    entry.roomId = room.id;
    entry.ciphertext = sealed.ciphertext;
    entry.nonce = sealed.nonce;
    entry.createdAt = start + std::chrono::milliseconds(i * 10);
    entry.updatedAt = entry.createdAt;
    entry.deviceId = "peer-device";
    entry.syncState = sync_state::kOnRelay;
    entry.isSynced = true;
    entry.serverSeq = i + 1;
    entry.sequenceNumber = i + 1;
    entry.roomKeyRef = room.roomKeyRef;
    if (withText) entry.decryptedContent = text;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Ours: open the room in the timeline and produce the first 100 texts.
asio::awaitable<int> openAndShow(TimelineProvider& timeline, Room room) {
  timeline.openRoom(room.id);
  co_await timeline.showRoom(room.id);
  const std::vector<Entry> listed = timeline.entries();
  int shown = 0;
  for (const Entry& entry : listed) {
    if (shown == kShown) break;
    const std::string text = co_await timeline.displayText(entry, room);
    if (!text.empty()) ++shown;
  }
  co_return shown;
}

// The raw baseline: the same 100 rows from an open SQLCipher connection, optionally opened.
int rawRead(sqlite3* db, const std::string& roomId, const SecretBytes* messageKey) {
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, vault::kLatestEntriesSql, -1, &select, nullptr);
  sqlite3_bind_text(select, 1, roomId.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(select, 2, kShown);
  int rows = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    std::vector<std::string> columns;
    for (int c = 0; c < sqlite3_column_count(select); ++c) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
      columns.emplace_back(text ? text : "");
    }
    if (messageKey) {
      const int ciphertext = 2, nonce = 3;  // id, room_id, ciphertext, nonce, ...
      if (crypto::openText(columns[ciphertext], columns[nonce], messageKey->view()) == crypto::kDecryptionFailed) return -1;
    }
    ++rows;
  }
  sqlite3_finalize(select);
  return rows;
}

int runBench() {
  const bool quick = std::getenv("QM_BENCH_QUICK") != nullptr;
  const int entries = quick ? 500 : 10'000;
  const int rounds = quick ? 3 : 21;
  Folder folder;
  CoreLoop loop;
  loop.start();
  auto store = std::make_shared<FileSecureStore>(folder.path / "Quillmere" / "secure_store.json");
  AppEnvironment environment{loop.executor(), Paths(folder.path, folder.path), store, Timings{}};
  // No network choice is made: the gate refuses everything, nothing leaves the machine.
  auto services = loop.call([&] { return AppServices::create(environment); });
  loop.runSync([](AppServices& s) -> asio::awaitable<void> {
    co_await waitUntil(s, [&] { return s.initialized(); });
  }(*services));
  auto holders = loop.call([&] { return std::make_unique<StateHolders>(StateHolders::Setup{services, false, 1000}); });

  struct Case {
    const char* label;
    bool withText;
    Room room;
  };
  std::vector<Case> cases = {{"texts stored", true, {}}, {"texts sealed only", false, {}}};
  for (Case& c : cases) {
    // A paired relay room whose history has been read (its receipts are sent); the gate keeps
    // it from reaching any relay.
    c.room = *loop.runSync(holders->rooms().createRoom(c.label, true));
    c.room.status = std::string(room_status::kSynced);
    c.room.peerId = "peer-device";
    loop.runSync(services->database().saveRoom(c.room));
    const SecretBytes master = loop.runSync(services->crypto().readMasterSecret(c.room.roomKeyRef));
    std::vector<Entry> history = makeEntries(c.room, master.view(), entries, c.withText);
    std::vector<std::string> ids;
    for (const Entry& entry : history) ids.push_back(entry.id);
    loop.runSync(services->database().upsertRemoteEntries(std::move(history)));
    (void)loop.runSync(services->database().markReceiptsSent(std::move(ids)));
  }
  const std::string vaultKey = *loop.runSync(store->read(std::string(keys::kVaultDatabaseKey)));
  sqlite3* raw = nullptr;
  sqlite3_open_v2(services->database().vaultFile().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_key(raw, vaultKey.data(), static_cast<int>(vaultKey.size()));

  int status = 0;
  const auto measure = [&] {
    for (const Case& c : cases) {
      const SecretBytes master = loop.runSync(services->crypto().readMasterSecret(c.room.roomKeyRef));
      const SecretBytes messageKey = crypto::deriveMessageKey(master.view());
      std::vector<double> ours, baseline;
      for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        const int shown = loop.runSync(openAndShow(holders->timeline(), c.room));
        ours.push_back(millisSince(start));
        start = Clock::now();
        const int rows = rawRead(raw, c.room.id, c.withText ? nullptr : &messageKey);
        baseline.push_back(millisSince(start));
        if (shown != kShown || rows != kShown) {
          std::fprintf(stderr, "%s: shown %d texts, read %d rows\n", c.label, shown, rows);
          status = 1;
        }
      }
      std::printf("RATIO first %d texts of a %d-entry room, %s: %.1fx (ours %.2f ms, raw %s %.3f ms; median of %d)\n",
                  kShown, entries, c.label, median(ours) / median(baseline), median(ours),
                  c.withText ? "read" : "read + open", median(baseline), rounds);
      bench::emitResult({"timeline: first " + std::to_string(kShown) + " texts of a " + std::to_string(entries) +
                             "-entry room, " + c.label,
                         median(ours), median(baseline), "ms", bench::Target::none()});
    }
  };
  measure();
  sqlite3_close_v2(raw);
  loop.call([&] {
    holders.reset();
    services.reset();
  });
  loop.stop();
  return status;
}

}  // namespace
}  // namespace qm

int main() {
  try {
    return qm::runBench();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "timeline bench failed: %s\n", e.what());
    return 1;
  }
}
