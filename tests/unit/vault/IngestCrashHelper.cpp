// A child process for the crash test: ingests batches of remote entries into a vault until it is
// killed. Before each batch it prints "begin <n>", after it "done <n>", so the parent can kill
// it while a batch's transaction is open.
// Usage: qm_vault_crash_helper VAULT_FILE STORE_FILE BATCH_SIZE ID_PREFIX
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/FileSecureStore.h"
#include "util/CoreLoop.h"
#include "vault/DatabaseService.h"

int main(int argc, char** argv) {
  using namespace qm;
  if (argc != 5) {
    std::cerr << "usage: qm_vault_crash_helper VAULT_FILE STORE_FILE BATCH_SIZE ID_PREFIX\n";
    return 2;
  }
  const std::filesystem::path vaultFile = argv[1];
  const int batchSize = std::atoi(argv[3]);
  const std::string prefix = argv[4];
  // Bounded, in case nobody kills it.
  constexpr int kMaxBatches = 200;

  CoreLoop loop;
  loop.start();
  auto store = std::make_shared<FileSecureStore>(argv[2]);
  DatabaseService db(vaultFile, store, Timings{}, SystemClock::instance());
  loop.runSync([](DatabaseService& service, int size, std::string idPrefix) -> boost::asio::awaitable<void> {
    Room room;
    room.id = "crash-room";
    room.name = "Crash";
    room.createdAt = parseUtcTime("2026-01-01T00:00:00Z").value();
    room.roomKeyRef = "master_secret_crash";
    co_await service.saveRoom(room);
    for (int batch = 0; batch < kMaxBatches; ++batch) {
      std::vector<Entry> entries;
      for (int i = 0; i < size; ++i) {
        Entry entry;
        entry.id = idPrefix + std::to_string(batch) + "-" + std::to_string(i);
        entry.roomId = room.id;
        entry.ciphertext = std::string(200, 'c');
        entry.nonce = "bm9uY2U=";
        entry.createdAt = fromUnixMillis(1767225600000 + batch * 100000 + i);
        entry.updatedAt = entry.createdAt;
        entry.deviceId = "peer";
        entry.syncState = 2;
        entry.isSynced = true;
        entry.serverSeq = batch * size + i;
        entries.push_back(std::move(entry));
      }
      std::cout << "begin " << batch << std::endl;
      co_await service.upsertRemoteEntries(std::move(entries));
      std::cout << "done " << batch << std::endl;
    }
  }(db, batchSize, prefix));
  loop.stop();
  return 0;
}
