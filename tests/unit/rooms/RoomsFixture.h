// A started installation in a temporary folder for the room and timeline holders' tests: the
// real container (vault, crypto, transport, engine) with no network choice made, so that its
// gate refuses every connection and nothing leaves the process, and the state holders bound to
// it as start-up binds them. The wall clock stands still unless a test moves it.
#pragma once

#include <memory>
#include <string>

#include "app/StateHolders.h"
#include "support/FakeSecureStore.h"
#include "support/LoopTest.h"
#include "support/TempDir.h"
#include "util/Uuid.h"
#include "util/WaitUntil.h"

namespace qm::test {

class RoomsFixture : public LoopTest {
 protected:
  explicit RoomsFixture(Timings timings = shortTimings()) {
    AppEnvironment environment{executor(), Paths(dir_.path(), dir_.path()), store_, timings};
    environment.clock = &clock_;
    services_ = call([&] { return AppServices::create(environment); });
    run([](AppServices& services) -> boost::asio::awaitable<void> {
      co_await waitUntil(services, [&] { return services.initialized(); });
    }(*services_));
    holders_ = call([&] { return std::make_unique<StateHolders>(StateHolders::Setup{services_, false, 1000}); });
    run([](RoomProvider& rooms) -> boost::asio::awaitable<void> {
      co_await waitUntil(rooms, [&] { return rooms.loaded(); });
    }(rooms()));
  }
  ~RoomsFixture() override {
    haltAfter([this] {
      holders_.reset();
      services_.reset();
    });
  }

  static Timings shortTimings() {
    Timings timings;
    timings.initializeDelay = 1ms;
    timings.openRoomSettle = 1ms;
    return timings;
  }

  RoomProvider& rooms() { return holders_->rooms(); }
  TimelineProvider& timeline() { return holders_->timeline(); }
  DatabaseService& database() { return services_->database(); }
  SyncEngine& engine() { return *services_->engine(); }
  std::string deviceId() { return services_->deviceIdOrUnknown(); }

  // Stores a room with its own master secret (through the registry's creation) and reloads.
  Room makeRoom(std::string name, bool localOnly = true) {
    auto room = run(rooms().createRoom(std::move(name), localOnly));
    if (!room) throw std::runtime_error("room creation failed");
    return *room;
  }
  // Saves a changed room record and reloads the list.
  void save(const Room& room) {
    run([](DatabaseService& db, RoomProvider& list, Room record) -> boost::asio::awaitable<void> {
      co_await db.saveRoom(record);
      co_await list.loadRooms();
    }(database(), rooms(), room));
  }
  // An entry of `deviceIdentity` in the room, stored directly in the vault.
  Entry storeEntry(const Room& room, std::int64_t syncState, std::optional<std::string> text = "text",
                   std::string deviceIdentity = "peer-device") {
    Entry entry;
    entry.id = newUuidV4();
    entry.roomId = room.id;
    entry.ciphertext = "c";
    entry.nonce = "n";
    entry.createdAt = clock_.now();
    entry.updatedAt = entry.createdAt;
    entry.deviceId = std::move(deviceIdentity);
    entry.syncState = syncState;
    entry.isSynced = syncState == sync_state::kOnRelay;
    entry.roomKeyRef = room.roomKeyRef;
    entry.decryptedContent = std::move(text);
    run(database().insertEntry(entry));
    return entry;
  }
  void publish(SyncEvent event) {
    call([&] { engine().events().publish(std::move(event)); });
  }
  // Counts the holder's notifications from now on.
  struct NotifyCounter {
    NotifyCounter(Observable& observable) : registration(observable, [this] { ++count; }) {}
    int count = 0;
    ListenerRegistration registration;
  };

  TempDir dir_;
  std::shared_ptr<FakeSecureStore> store_ = std::make_shared<FakeSecureStore>();
  ManualClock clock_{fromUnixMillis(1'800'000'000'000)};
  std::shared_ptr<AppServices> services_;
  std::unique_ptr<StateHolders> holders_;
};

}  // namespace qm::test
