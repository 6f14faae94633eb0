/*
 * Provides the building blocks for the vault benchmarks: deterministic entry rows, their
 * conversion to Entry values, a raw sqlite3 connection with insert helpers, a DatabaseService run
 * on its own loop, and a cached timeline fixture. The fixture is built with these pieces in order:
 * a Service creates the schema and the rooms, RawDb bulk-inserts generated rows into that
 * encrypted vault, and the vault is then exported to a plain copy. A marker file written last
 * decides whether a later run reuses the cache.
 */
#include "BenchVault.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>

#include "util/UtcTime.h"

namespace qm::bench {
namespace {

// An in-memory secure store that already holds the benchmark key.
class MemoryStore final : public SecureStore {
 public:
  // Lookups are by exact key; the map starts out holding only the database key.
  boost::asio::awaitable<std::optional<std::string>> read(std::string key) override {
    auto it = values_.find(key);
    if (it == values_.end()) co_return std::nullopt;
    co_return it->second;
  }
  boost::asio::awaitable<void> write(std::string key, std::string value) override {
    values_[key] = value;
    co_return;
  }
  boost::asio::awaitable<void> remove(std::string key) override {
    values_.erase(key);
    co_return;
  }
  boost::asio::awaitable<void> removeAll() override {
    values_.clear();
    co_return;
  }
  std::string location() const override { return "memory"; }

 private:
  std::map<std::string, std::string> values_{{"vault_database_key", kBenchKey}};
};

// splitmix64: a fixed, seedable source of random-looking ids.
std::uint64_t mix(std::uint64_t& state) {
  // The state advances by a fixed step on every call, so the same seed always yields the same
  // sequence of values.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string uuidLike(std::uint64_t& state) {
  // Two draws fill the five hex groups; the '4' and 'a' digits are fixed in the format, and the
  // last group uses the low 48 bits of the second draw. The 36 characters plus the terminator fit
  // in 40.
  const std::uint64_t a = mix(state), b = mix(state);
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-a%03x-%012llx", unsigned(a >> 32), unsigned(a >> 16) & 0xFFFF,
                unsigned(a) & 0xFFF, unsigned(b >> 52) & 0xFFF, static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return text;
}

void check(int rc, sqlite3* db, const char* what) {
  // SQLITE_DONE and SQLITE_ROW count as success, so one check serves exec, prepare and step. When
  // no connection exists, the message comes from the result code alone.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  }
}

}  // namespace

std::vector<RawRow> makeRows(std::uint64_t seed, int count, const std::string& roomId, std::int64_t firstMillis) {
  std::uint64_t state = seed;
  std::vector<RawRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    RawRow row;
    // Every row draws from the same state, so a seed always reproduces the same ids in the same
    // order.
    row.id = uuidLike(state);
    row.roomId = roomId;
    row.ciphertext = std::string(76, 'Q');  // a short message sealed and Base64-encoded
    row.nonce = "bm9uY2Utbm9uY2U=";
    row.createdAt = formatEntryTime(fromUnixMillis(firstMillis + i));
    row.updatedAt = row.createdAt;
    row.deviceId = i % 2 == 0 ? "6f1c2f4e-1111-4aaa-8bbb-000000000001" : "6f1c2f4e-2222-4aaa-8bbb-000000000002";
    row.roomKeyRef = "master_secret_" + roomId;
    // Both times and server sequence numbers step by one per row from firstMillis, while
    // sequenceNumber restarts at 0 on each call.
    row.serverSeq = firstMillis + i;
    row.sequenceNumber = i;
    rows.push_back(std::move(row));
  }
  return rows;
}

Entry toEntry(const RawRow& row) {
  Entry entry;
  entry.id = row.id;
  entry.roomId = row.roomId;
  entry.ciphertext = row.ciphertext;
  entry.nonce = row.nonce;
  // The dereference relies on createdAt having been written by formatEntryTime in makeRows, so
  // parsing succeeds.
  entry.createdAt = *parseUtcTime(row.createdAt);
  entry.updatedAt = entry.createdAt;
  entry.deviceId = row.deviceId;
  entry.isSynced = true;
  // This matches the sync_state 2 and is_synced 1 that kRawInsertSql writes, so service ingests
  // and raw inserts store the same state.
  entry.syncState = 2;
  entry.serverSeq = row.serverSeq;
  entry.sequenceNumber = row.sequenceNumber;
  entry.roomKeyRef = row.roomKeyRef;
  return entry;
}

std::vector<Entry> toEntries(const std::vector<RawRow>& rows) {
  std::vector<Entry> entries;
  entries.reserve(rows.size());
  for (const RawRow& row : rows) entries.push_back(toEntry(row));
  return entries;
}

RawDb::RawDb(const std::filesystem::path& file, const std::string& key) {
  check(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
        db_, "open");
  // The key must be set before any other statement. The count query that follows reads the file,
  // so a wrong key fails here rather than at first use.
  if (!key.empty()) check(sqlite3_key(db_, key.data(), static_cast<int>(key.size())), db_, "key");
  exec("SELECT count(*) FROM sqlite_master");
}

RawDb::~RawDb() { sqlite3_close_v2(db_); }

void RawDb::exec(const std::string& sql) { check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), db_, sql.c_str()); }

// The caller owns the returned statement and must finalize it before the connection closes.
sqlite3_stmt* RawDb::prepare(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  check(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), db_, sql.c_str());
  return statement;
}

void rawInsert(RawDb& db, sqlite3_stmt* insert, const std::vector<RawRow>& rows) {
  // IMMEDIATE takes the write lock at the start, so no row waits for a lock partway through.
  db.exec("BEGIN IMMEDIATE");
  for (const RawRow& row : rows) {
    int i = 0;
    for (const std::string* text : {&row.id, &row.roomId, &row.ciphertext, &row.nonce, &row.createdAt,
                                    &row.updatedAt, &row.deviceId}) {
      // SQLITE_STATIC is enough because each row's strings outlive its step. Indices 1 to 7 follow
      // the first seven placeholders of kRawInsertSql.
      sqlite3_bind_text(insert, ++i, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
    }
    sqlite3_bind_int64(insert, ++i, row.serverSeq);
    sqlite3_bind_int64(insert, ++i, row.sequenceNumber);
    sqlite3_bind_text(insert, ++i, row.roomKeyRef.data(), static_cast<int>(row.roomKeyRef.size()), SQLITE_STATIC);
    check(sqlite3_step(insert), db.get(), "insert");
    // The reset lets the same prepared statement serve the next row; each new bind replaces the
    // previous value.
    sqlite3_reset(insert);
  }
  db.exec("COMMIT");
}

Service::Service(const std::filesystem::path& profile)
    : vaultFile_(profile / ".quillmere" / "quillmere_vault.db") {
  loop_.start();
  // The loop is started first so the service has a running executor. Its key comes from the
  // MemoryStore.
  db_ = std::make_unique<DatabaseService>(vaultFile_, std::make_shared<MemoryStore>(), Timings{},
                                          SystemClock::instance());
}

Service::~Service() {
  // The service is destroyed on its own loop thread while the loop still runs; stopping the loop
  // first would leave it no thread.
  loop_.call([this] { db_.reset(); });
  loop_.stop();
}

TimelineFixture timelineFixture(const std::filesystem::path& cacheFolder, int rooms, int entriesPerRoom) {
  // The folder name carries both sizes, so fixtures of different dimensions are cached side by
  // side.
  const auto folder = cacheFolder / ("timeline-" + std::to_string(rooms) + "x" + std::to_string(entriesPerRoom));
  TimelineFixture fixture{folder / "profile", folder / "plain.db", {}, {}};
  for (int r = 0; r < rooms; ++r) {
    // Room ids come from fixed seeds, so a rebuilt fixture and a cached one name the same rooms.
    std::uint64_t state = 1000 + static_cast<std::uint64_t>(r);
    fixture.roomIds.push_back(uuidLike(state));
  }
  const auto complete = folder / "complete";
  // The marker is written only after the export, so a build that stopped early is deleted and
  // rebuilt.
  if (!std::filesystem::exists(complete)) {
    std::filesystem::remove_all(folder);
    std::fprintf(stderr, "building the timeline fixture (%d rooms x %d entries) in %s ...\n", rooms, entriesPerRoom,
                 folder.c_str());
    std::filesystem::path vaultFile;
    {
      // The schema comes from the vault itself.
      Service service(fixture.profile);
      vaultFile = service.vaultFile();
      for (const auto& id : fixture.roomIds) {
        Room room;
        room.id = id;
        room.name = "Room";
        room.createdAt = fromUnixMillis(1767225600000);
        room.roomKeyRef = "master_secret_" + id;
        service.run(service.db().saveRoom(room));
      }
    }
    // The Service scope has ended here, so its connection is closed before the raw one writes.
    RawDb db(vaultFile, kBenchKey);
    db.exec("PRAGMA synchronous = OFF");  // a fixture: durability does not matter while it is built
    sqlite3_stmt* insert = db.prepare(kRawInsertSql);
    constexpr int kChunk = 2000;
    // With 5,000 entries per room the chunks hold 2,000, 2,000 and 1,000 rows. Each chunk's base
    // advances by start × 1000 ms, so chunks never overlap in time.
    for (int start = 0; start < entriesPerRoom; start += kChunk) {
      const int count = std::min(kChunk, entriesPerRoom - start);
      for (int r = 0; r < rooms; ++r) {
        // Rooms interleave in time, as they do in use.
        const auto rows = makeRows(static_cast<std::uint64_t>(r) << 32 | static_cast<std::uint64_t>(start), count,
                                   fixture.roomIds[r], 1767225600000 + std::int64_t(start) * 1000 + r);
        rawInsert(db, insert, rows);
      }
    }
    sqlite3_finalize(insert);
    // The WAL is folded into the main file before the export reads it.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    // An empty KEY makes the attached copy unencrypted; sqlcipher_export then copies the schema
    // and rows into it.
    db.exec("ATTACH DATABASE '" + fixture.plainFile.string() + "' AS plain KEY ''");
    db.exec("SELECT sqlcipher_export('plain')");
    db.exec("DETACH DATABASE plain");
    std::ofstream(complete) << "ok\n";
  }
  RawDb plain(fixture.plainFile, "");
  sqlite3_stmt* select = plain.prepare(
      "SELECT id FROM entries WHERE room_id = ? ORDER BY created_at DESC, device_id DESC, id DESC");
  sqlite3_bind_text(select, 1, fixture.roomIds[0].c_str(), -1, SQLITE_TRANSIENT);
  // With 10,000 entries the step is 156, so anchors are taken at rows 0, 156, …, 9984, which gives
  // 65 ids from newest to oldest. Below 64 entries every id becomes an anchor.
  const int step = std::max(1, entriesPerRoom / 64);
  for (int i = 0; sqlite3_step(select) == SQLITE_ROW; ++i) {
    if (i % step == 0) fixture.anchors.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
  }
  sqlite3_finalize(select);
  return fixture;
}

}  // namespace qm::bench
