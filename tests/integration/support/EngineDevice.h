// One installation with its sync engine for integration tests: the transport of a RelayDevice,
// its own vault in a temporary folder, a rate-limit service and the SyncEngine, with every event
// the engine emitted recorded. Create it on the core loop and call start() there before use;
// dispose() the engine before destroying it (EngineFixture does both).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "relay/RateLimitService.h"
#include "support/RelayDevice.h"
#include "support/TempDir.h"
#include "sync/SyncEngine.h"
#include "util/SecretBytes.h"
#include "vault/DatabaseService.h"

namespace qm::test {

// A room as both installations hold it after pairing: one master secret (under the same key
// reference in both secure stores) and the relay secret derived from it.
struct SharedRoom {
  std::string id;
  std::string keyRef;
  SecretBytes master;
  std::string relaySecret;
};

// A fresh room id, master secret and key reference, with the derived relay secret.
SharedRoom makeSharedRoom();

struct EngineDevice {
  EngineDevice(boost::asio::any_io_executor executor, Timings timings);
  ~EngineDevice();

  // Loads the transport's identity, then creates the engine and starts recording its events.
  boost::asio::awaitable<void> start();

  std::string deviceId() const { return transport->store->values.at("device_id"); }
  // This device's masked id in the room.
  std::string maskedIn(const SharedRoom& room) const;

  // Stores the room in this vault and its master secret in this secure store, with `peer` (the
  // other device's masked id, if any) as its peer. The room is not published yet.
  boost::asio::awaitable<Room> install(const SharedRoom& room, std::optional<std::string> peer,
                                       std::string status = "Synced");
  // Opens the room's channel (publishing the room on the relay first).
  boost::asio::awaitable<bool> connect(const SharedRoom& room);
  // A new entry of this device, its text sealed under the room's key, created at `createdAt`
  // (now when none), not yet sent.
  boost::asio::awaitable<Entry> sealedEntry(const SharedRoom& room, std::string text,
                                            std::optional<UtcTime> createdAt = std::nullopt);
  // Every entry of the room that is neither deleted nor a signal, newest first.
  boost::asio::awaitable<std::vector<Entry>> entries(std::string room);
  boost::asio::awaitable<std::optional<Entry>> entry(std::string room, std::string id);

  // Events of the given kind recorded so far.
  std::vector<SyncEvent> eventsOf(SyncEventType kind) const;

  Timings timings;
  std::unique_ptr<RelayDevice> transport;
  TempDir folder;
  std::unique_ptr<DatabaseService> database;
  std::unique_ptr<RateLimitService> rateLimit;
  std::shared_ptr<SyncEngine> engine;
  std::vector<SyncEvent> events;

 private:
  boost::asio::any_io_executor executor_;
  Subscription eventSubscription_;
};

}  // namespace qm::test
