/*
 * Builds engine-backed test installations and the shared room both of them hold. The constructor
 * wires a transport, a vault in the device's temporary folder and a rate-limit service fed by the
 * sync channel's errors. start() must then run, to load the identity and create the SyncEngine
 * whose events are recorded. The remaining helpers install a room locally, open its channel, seal
 * entries under the room key and read the vault back.
 */
#include "support/EngineDevice.h"

#include "crypto/Derivations.h"
#include "crypto/RelayCredentials.h"
#include "util/Base64.h"
#include "util/Random.h"
#include "util/Uuid.h"

namespace qm::test {

namespace asio = boost::asio;

// The id and key reference are fresh UUIDs and the master is 32 random bytes. The relay secret is
// derived from master and id, so every device given this SharedRoom computes the same secret.
SharedRoom makeSharedRoom() {
  SharedRoom room;
  room.id = newUuidV4();
  room.keyRef = "master_secret_" + newUuidV4();
  room.master = SecretBytes(randomBytes(32));
  room.relaySecret = crypto::deriveRelaySecret(room.master, room.id);
  return room;
}

// This relies on declaration order. transport is built before database and rateLimit, which use
// its store and sync errors, and folder is declared before database, so the vault path exists when
// it is used.
EngineDevice::EngineDevice(asio::any_io_executor executor, Timings t)
    : timings(t),
      transport(std::make_unique<RelayDevice>(executor, t)),
      database(std::make_unique<DatabaseService>(folder / "quillmere_vault.db", transport->store, t,
                                                 SystemClock::instance())),
      rateLimit(std::make_unique<RateLimitService>(executor, transport->sync->errors(), SystemClock::instance(), t)),
      executor_(executor) {}

// The subscription is dropped before the engine, so the callback that appends to events cannot run
// while the engine is going away.
EngineDevice::~EngineDevice() {
  eventSubscription_.reset();
  engine.reset();
}

asio::awaitable<void> EngineDevice::start() {
  // The identity must be loaded first. deviceId() reads "device_id" from the store with at(),
  // which throws if the key is absent.
  co_await transport->sync->ensureIdentity();
  SyncEngine::Setup setup;
  setup.executor = executor_;
  setup.database = database.get();
  setup.sync = transport->sync.get();
  setup.rateLimit = rateLimit.get();
  setup.workers = &transport->workers;
  setup.secureStore = transport->store;
  setup.deviceId = deviceId();
  setup.timings = timings;
  engine = SyncEngine::create(std::move(setup));
  eventSubscription_ = engine->events().subscribe([this](const SyncEvent& event) { events.push_back(event); });
}

std::string EngineDevice::maskedIn(const SharedRoom& room) const {
  return crypto::maskDeviceId(deviceId(), room.relaySecret);
}

asio::awaitable<Room> EngineDevice::install(const SharedRoom& shared, std::optional<std::string> peer,
                                            std::string status) {
  // The master is stored base64-encoded under keyRef, where the engine's crypto looks keys up. The
  // displayed name uses the first 8 characters of the id.
  transport->store->values[shared.keyRef] = base64Encode(shared.master.view());
  Room room;
  room.id = shared.id;
  room.name = "Room " + shared.id.substr(0, 8);
  room.createdAt = SystemClock::instance().now();
  room.roomKeyRef = shared.keyRef;
  room.peerId = std::move(peer);
  room.status = std::move(status);
  room.relaySecret = shared.relaySecret;
  co_await database->saveRoom(room);
  co_await database->addRoomKey(shared.id, shared.keyRef);
  co_return room;
}

asio::awaitable<bool> EngineDevice::connect(const SharedRoom& room) {
  const bool connected = co_await transport->sync->connect(room.id, deviceId(), std::nullopt, room.relaySecret);
  co_return connected;
}

asio::awaitable<Entry> EngineDevice::sealedEntry(const SharedRoom& room, std::string text,
                                                 std::optional<UtcTime> createdAt) {
  const SealedText sealed = co_await engine->crypto().encryptMessage(std::move(text), room.keyRef);
  Entry entry;
  entry.id = newUuidV4();
  entry.roomId = room.id;
  entry.ciphertext = sealed.ciphertext;
  entry.nonce = sealed.nonce;
  entry.createdAt = createdAt.value_or(SystemClock::instance().now());
  entry.updatedAt = entry.createdAt;
  entry.deviceId = deviceId();
  entry.roomKeyRef = room.keyRef;
  co_return entry;
}

asio::awaitable<std::vector<Entry>> EngineDevice::entries(std::string room) {
  // A null cursor and a limit of 100000 make one page stand in for the whole room in tests.
  std::vector<Entry> all = co_await database->getEntriesBefore(std::move(room), std::nullopt, 100000);
  co_return all;
}

asio::awaitable<std::optional<Entry>> EngineDevice::entry(std::string room, std::string id) {
  const std::vector<Entry> all = co_await entries(std::move(room));
  for (const Entry& e : all) {
    // Linear search over that full list; nullopt when the id is not there.
    if (e.id == id) co_return e;
  }
  co_return std::nullopt;
}

std::vector<SyncEvent> EngineDevice::eventsOf(SyncEventType kind) const {
  std::vector<SyncEvent> out;
  // Keeps the events in the order they were recorded.
  for (const SyncEvent& event : events) {
    if (event.kind == kind) out.push_back(event);
  }
  return out;
}

}  // namespace qm::test
