// Vault benchmarks. Each of ours runs beside the raw database operation it is built on, and the
// run ends with their ratios (medians of one run), never with a bare time to judge alone:
//   ingest of 1,000 remote entries (upsertRemoteEntries) against a raw SQLCipher insert loop of
//     the same rows in one transaction;
//   getLatestEntries and getEntriesBefore on a vault of 1,000,000 entries in 10 rooms against the
//     same query on an unencrypted SQLite copy (and on the encrypted file, raw);
//   opening the vault (key derivation dominated) against a raw open with the key and a probe.
// Environment: QM_BENCH_TIMELINE_ENTRIES (default 1000000) sizes the timeline fixture, which is
// built once under QM_BENCH_CACHE (default: bench-cache in the build folder) and reused;
// QM_BENCH_QUICK=1 runs one short repetition of everything (a smoke run).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <map>

#include "BenchVault.h"
#include "report/BenchResult.h"
#include "vault/TimelineQueries.h"

namespace qm::bench {
namespace {

bool quick() { return std::getenv("QM_BENCH_QUICK") != nullptr; }

std::filesystem::path cacheFolder() {
  const char* configured = std::getenv("QM_BENCH_CACHE");
  return configured != nullptr ? std::filesystem::path(configured) : std::filesystem::path(QM_BENCH_CACHE_DIR);
}

int timelineEntries() {
  const char* configured = std::getenv("QM_BENCH_TIMELINE_ENTRIES");
  return configured != nullptr ? std::atoi(configured) : 1000000;
}

constexpr int kRooms = 10;
constexpr int kIngestBatch = 1000;
constexpr std::int64_t kPageLimit = 100;

const TimelineFixture& timeline() {
  static const TimelineFixture fixture = timelineFixture(cacheFolder(), kRooms, timelineEntries() / kRooms);
  return fixture;
}

// A fresh folder for one benchmark's vault, removed afterwards.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::string kIngestRoom = "6f1c2f4e-0000-4aaa-8bbb-00000000000a";

Room ingestRoom() {
  Room room;
  room.id = kIngestRoom;
  room.name = "Bench";
  room.createdAt = fromUnixMillis(1767225600000);
  room.roomKeyRef = "master_secret_" + kIngestRoom;
  return room;
}

// The n-th batch of a pull: new ids, later times.
std::vector<RawRow> ingestBatch(std::uint64_t n) {
  return makeRows(n << 32, kIngestBatch, kIngestRoom, 1767225600000 + std::int64_t(n) * kIngestBatch);
}

// Reads every column of the current row, as mapping a row to a record must.
void readRow(sqlite3_stmt* statement) {
  const int columns = sqlite3_column_count(statement);
  for (int c = 0; c < columns; ++c) {
    if (sqlite3_column_type(statement, c) == SQLITE_INTEGER) {
      benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
    } else {
      benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
    }
  }
}

// ---- Ingest ----

void BM_IngestOurs(benchmark::State& state) {
  Scratch scratch;
  Service service(scratch.path());
  service.run(service.db().saveRoom(ingestRoom()));
  std::uint64_t batch = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto entries = toEntries(ingestBatch(++batch));
    state.ResumeTiming();
    service.run(service.db().upsertRemoteEntries(std::move(entries)));
  }
  state.SetItemsProcessed(state.iterations() * kIngestBatch);
}

void BM_IngestRaw(benchmark::State& state) {
  Scratch scratch;
  std::filesystem::path file;
  {
    Service service(scratch.path());  // the same schema and file settings as ours
    service.run(service.db().saveRoom(ingestRoom()));
    file = service.vaultFile();
  }
  RawDb db(file, kBenchKey);
  db.exec("PRAGMA foreign_keys = ON");
  sqlite3_stmt* insert = db.prepare(kRawInsertSql);
  std::uint64_t batch = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto rows = ingestBatch(++batch);
    state.ResumeTiming();
    rawInsert(db, insert, rows);
  }
  sqlite3_finalize(insert);
  state.SetItemsProcessed(state.iterations() * kIngestBatch);
}

// ---- Timeline pages on the large vault ----

void BM_LatestOurs(benchmark::State& state) {
  Service service(timeline().profile);
  service.run(service.db().database());  // opening is measured on its own
  std::size_t i = 0;
  for (auto _ : state) {
    auto page = service.run(service.db().getLatestEntries(timeline().roomIds[i++ % kRooms]));
    benchmark::DoNotOptimize(page.data());
  }
}

void latestRaw(benchmark::State& state, RawDb& db) {
  sqlite3_stmt* select = db.prepare(vault::kLatestEntriesSql);
  std::size_t i = 0;
  for (auto _ : state) {
    sqlite3_bind_text(select, 1, timeline().roomIds[i++ % kRooms].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(select, 2, kPageLimit);
    while (sqlite3_step(select) == SQLITE_ROW) readRow(select);
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
}

// The timeline fixture opened raw: the vault itself, or its unencrypted copy.
std::unique_ptr<RawDb> rawTimeline(bool encrypted) {
  if (!encrypted) return std::make_unique<RawDb>(timeline().plainFile, "");
  return std::make_unique<RawDb>(timeline().profile / ".quillmere" / "quillmere_vault.db", kBenchKey);
}

void BM_LatestPlain(benchmark::State& state) { latestRaw(state, *rawTimeline(false)); }
void BM_LatestEncryptedRaw(benchmark::State& state) { latestRaw(state, *rawTimeline(true)); }

void BM_BeforeOurs(benchmark::State& state) {
  Service service(timeline().profile);
  service.run(service.db().database());
  const auto& anchors = timeline().anchors;
  std::size_t i = 0;
  for (auto _ : state) {
    auto page = service.run(service.db().getEntriesBefore(timeline().roomIds[0], anchors[i++ % anchors.size()], kPageLimit));
    benchmark::DoNotOptimize(page.data());
  }
}

void beforeRaw(benchmark::State& state, RawDb& db) {
  sqlite3_stmt* anchor = db.prepare("SELECT created_at, device_id FROM entries WHERE id = ?");
  sqlite3_stmt* page = db.prepare(vault::kPageBeforeSql);
  const auto& anchors = timeline().anchors;
  const std::string& room = timeline().roomIds[0];
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& id = anchors[i++ % anchors.size()];
    sqlite3_bind_text(anchor, 1, id.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(anchor) != SQLITE_ROW) throw std::runtime_error("anchor missing");
    const std::string createdAt = reinterpret_cast<const char*>(sqlite3_column_text(anchor, 0));
    const std::string deviceId = reinterpret_cast<const char*>(sqlite3_column_text(anchor, 1));
    sqlite3_reset(anchor);
    sqlite3_bind_text(page, 1, room.c_str(), -1, SQLITE_STATIC);
    for (int p = 2; p <= 4; ++p) sqlite3_bind_text(page, p, createdAt.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(page, 5, deviceId.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(page, 6, deviceId.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(page, 7, id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(page, 8, kPageLimit);
    while (sqlite3_step(page) == SQLITE_ROW) readRow(page);
    sqlite3_reset(page);
  }
  sqlite3_finalize(anchor);
  sqlite3_finalize(page);
}

void BM_BeforePlain(benchmark::State& state) { beforeRaw(state, *rawTimeline(false)); }
void BM_BeforeEncryptedRaw(benchmark::State& state) { beforeRaw(state, *rawTimeline(true)); }

// ---- Opening ----

const std::filesystem::path& smallVaultProfile() {
  static Scratch scratch;
  static const bool created = [] {
    Service service(scratch.path());
    service.run(service.db().saveRoom(ingestRoom()));
    return true;
  }();
  (void)created;
  return scratch.path();
}

void BM_OpenOurs(benchmark::State& state) {
  const auto profile = smallVaultProfile();
  for (auto _ : state) {
    auto service = std::make_unique<Service>(profile);
    benchmark::DoNotOptimize(service->run(service->db().database()));
    state.PauseTiming();  // closing is not part of opening
    service.reset();
    state.ResumeTiming();
  }
}

void BM_OpenRaw(benchmark::State& state) {
  const auto file = smallVaultProfile() / ".quillmere" / "quillmere_vault.db";
  for (auto _ : state) {
    auto db = std::make_unique<RawDb>(file, kBenchKey);
    benchmark::DoNotOptimize(db->get());
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
}

void configure(benchmark::internal::Benchmark* b, int iterations) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(quick() ? 2 : iterations);
  b->Repetitions(quick() ? 1 : 5)->ReportAggregatesOnly(!quick());
}

// Collects each benchmark's median (the single result in a quick run) while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::optional<double> median(const std::string& name) const {
    auto it = medians_.find(name);
    if (it == medians_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, double> medians_;
};

void printRatio(const RatioReporter& reporter, const char* what, const char* ours, const char* base,
                Target target = Target::none()) {
  const auto a = reporter.median(ours), b = reporter.median(base);
  if (!a || !b) return;
  std::printf("%-52s %6.2fx  (%.3f ms / %.3f ms)", what, *a / *b, *a, *b);
  if (target.kind == Target::Kind::ratio) std::printf("  target <= %.1fx", target.value);
  std::printf("\n");
  emitResult({std::string("vault: ") + what, *a, *b, "ms", target});
}

}  // namespace
}  // namespace qm::bench

// Ordered so that pages run after the fixture exists and open times after the busier ones.
BENCHMARK(qm::bench::BM_IngestOurs)->Apply([](auto* b) { qm::bench::configure(b, 20); });
BENCHMARK(qm::bench::BM_IngestRaw)->Apply([](auto* b) { qm::bench::configure(b, 20); });
BENCHMARK(qm::bench::BM_LatestOurs)->Apply([](auto* b) { qm::bench::configure(b, 500); });
BENCHMARK(qm::bench::BM_LatestEncryptedRaw)->Apply([](auto* b) { qm::bench::configure(b, 500); });
BENCHMARK(qm::bench::BM_LatestPlain)->Apply([](auto* b) { qm::bench::configure(b, 500); });
BENCHMARK(qm::bench::BM_BeforeOurs)->Apply([](auto* b) { qm::bench::configure(b, 500); });
BENCHMARK(qm::bench::BM_BeforeEncryptedRaw)->Apply([](auto* b) { qm::bench::configure(b, 500); });
BENCHMARK(qm::bench::BM_BeforePlain)->Apply([](auto* b) { qm::bench::configure(b, 500); });
BENCHMARK(qm::bench::BM_OpenOurs)->Apply([](auto* b) { qm::bench::configure(b, 5); });
BENCHMARK(qm::bench::BM_OpenRaw)->Apply([](auto* b) { qm::bench::configure(b, 5); });

int main(int argc, char** argv) {
  using namespace qm::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (medians of this run):\n");
  printRatio(reporter, "ingest 1000 entries, ours / raw SQLCipher", "qm::bench::BM_IngestOurs", "qm::bench::BM_IngestRaw", Target::ratioAtMost(1.5));
  printRatio(reporter, "getLatestEntries, ours / unencrypted SQLite", "qm::bench::BM_LatestOurs", "qm::bench::BM_LatestPlain");
  printRatio(reporter, "latest page, raw SQLCipher / unencrypted SQLite", "qm::bench::BM_LatestEncryptedRaw", "qm::bench::BM_LatestPlain");
  printRatio(reporter, "getEntriesBefore, ours / unencrypted SQLite", "qm::bench::BM_BeforeOurs", "qm::bench::BM_BeforePlain");
  printRatio(reporter, "page before, raw SQLCipher / unencrypted SQLite", "qm::bench::BM_BeforeEncryptedRaw", "qm::bench::BM_BeforePlain");
  printRatio(reporter, "vault open, ours / raw open with key and probe", "qm::bench::BM_OpenOurs", "qm::bench::BM_OpenRaw");
  for (const char* name : {"qm::bench::BM_LatestOurs", "qm::bench::BM_BeforeOurs", "qm::bench::BM_OpenOurs"}) {
    if (auto median = reporter.median(name)) std::printf("median %-40s %.3f ms\n", name, *median);
  }
  benchmark::Shutdown();
  return 0;
}
