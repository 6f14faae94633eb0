// Shared pieces of the vault benchmarks: a DatabaseService on its own core loop, a raw SQLCipher
// connection for the baselines, generated entry rows, and the large timeline fixture (built once
// and kept between runs). Called from the benchmark thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "util/CoreLoop.h"
#include "vault/DatabaseService.h"

namespace qm::bench {

// Benchmark vaults are throw-away; their key is a fixed text (44 characters like a real one).
inline constexpr const char* kBenchKey = "YmVuY2gta2V5LW5vdC1hLXNlY3JldC1hdC1hbGwtISE=";

// An entry's columns as the raw baselines bind them.
struct RawRow {
  std::string id, roomId, ciphertext, nonce, createdAt, updatedAt, deviceId, roomKeyRef;
  std::int64_t serverSeq = 0;
  std::int64_t sequenceNumber = 0;
};

// `count` rows of one room with random-looking ids, consecutive milliseconds from `firstMillis`
// and two alternating devices, the way a pull page arrives.
std::vector<RawRow> makeRows(std::uint64_t seed, int count, const std::string& roomId, std::int64_t firstMillis);
Entry toEntry(const RawRow& row);
std::vector<Entry> toEntries(const std::vector<RawRow>& rows);

// A plain sqlite3 connection; `key` empty means an unencrypted file.
class RawDb {
 public:
  RawDb(const std::filesystem::path& file, const std::string& key);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  sqlite3* get() const { return db_; }
  void exec(const std::string& sql);
  sqlite3_stmt* prepare(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

// Inserts the rows in one transaction with one prepared statement: the raw form of an ingest.
void rawInsert(RawDb& db, sqlite3_stmt* insert, const std::vector<RawRow>& rows);
inline constexpr const char* kRawInsertSql =
    "INSERT INTO entries (id, room_id, ciphertext, nonce, created_at, updated_at, device_id, is_synced, is_deleted, "
    "sync_state, ack_state, receipt_sent, server_seq, sequence_number, room_key_ref, decrypted_content) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, 1, 0, 2, 0, 0, ?, ?, ?, NULL)";

// A DatabaseService over the vault at <profile>/.quillmere/quillmere_vault.db whose key is
// kBenchKey, with its own core loop.
class Service {
 public:
  explicit Service(const std::filesystem::path& profile);
  ~Service();
  DatabaseService& db() { return *db_; }
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return loop_.runSync(std::move(op));
  }
  std::filesystem::path vaultFile() const { return vaultFile_; }

 private:
  CoreLoop loop_;
  std::filesystem::path vaultFile_;
  std::unique_ptr<DatabaseService> db_;
};

// A vault of `entriesPerRoom` entries in each of `rooms` rooms, encrypted (through our schema)
// and as an unencrypted copy, cached under `cacheFolder` and rebuilt only when missing.
struct TimelineFixture {
  std::filesystem::path profile;    // holds .quillmere/quillmere_vault.db, key kBenchKey
  std::filesystem::path plainFile;  // the same rows, unencrypted
  std::vector<std::string> roomIds;
  // Ids of the first room spread evenly over its history, used as paging anchors.
  std::vector<std::string> anchors;
};
TimelineFixture timelineFixture(const std::filesystem::path& cacheFolder, int rooms, int entriesPerRoom);

}  // namespace qm::bench
