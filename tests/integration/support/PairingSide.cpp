/*
 * Binds a PairingProvider and a RoomReset to one engine device's database, crypto, sync service
 * and engine, with the side's own `active` field standing in for the room registry. Both services
 * read and replace that same field, and their room-loading and timeline hooks do nothing.
 * startJoin runs joinWithCode in the background on the stored executor and leaves its result in
 * `joined`.
 */
#include "support/PairingSide.h"

#include <boost/asio/co_spawn.hpp>

namespace qm::test {

namespace asio = boost::asio;

PairingSide::PairingSide(asio::any_io_executor executor, EngineDevice& d, Timings timings)
    : device(&d), executor_(std::move(executor)) {
  pairing = PairingProvider::create({executor_, timings});
  PairingProvider::Bindings b;
  b.database = d.database.get();
  b.crypto = d.transport->crypto.get();
  b.sync = d.transport->sync.get();
  b.engine = d.engine.get();
  b.deviceId = d.deviceId();
  b.containerInitialized = true;
  b.rooms.activeRoom = [this] { return active; };
  b.rooms.setActiveRoom = [this](std::optional<Room> room) { active = std::move(room); };
  b.rooms.loadRooms = []() -> asio::awaitable<void> { co_return; };
  b.rooms.openTimeline = [](Room) -> asio::awaitable<void> { co_return; };
  pairing->bindServices(std::move(b));
  // The subscription is held as a member, so each confirmation counts into `confirmations` for as
  // long as the side lives.
  confirmationSubscription_ = pairing->confirmations().subscribe([this](const std::monostate&) { ++confirmations; });

  RoomResetHooks hooks;
  hooks.activeRoom = [this] { return active; };
  hooks.replaceActiveRoom = [this](Room room) { active = std::move(room); };
  hooks.loadRooms = []() -> asio::awaitable<void> { co_return; };
  // `kicking` is a set: marking a room twice keeps one entry, and clearing an unmarked room
  // changes nothing.
  hooks.markKicking = [this](const std::string& room, bool on) {
    if (on) {
      kicking.insert(room);
    } else {
      kicking.erase(room);
    }
  };
  RoomReset::Services services{d.database.get(), d.transport->sync.get(), d.engine.get(), d.transport->crypto.get(),
                               [] { return SystemClock::instance().now(); }, d.deviceId(), timings};
  reset = std::make_unique<RoomReset>(std::move(services), std::move(hooks));
}

void PairingSide::startJoin(std::string code) {
  // Cleared first, so `joined` stays empty until this join ends and never shows an earlier
  // outcome.
  joined.reset();
  // With co_spawn, a join that throws reaches this handler with a default bool, so `joined`
  // becomes false. The side must outlive the join, since the handler writes through `this`.
  asio::co_spawn(executor_, pairing->joinWithCode(std::move(code)), [this](std::exception_ptr, bool outcome) {
    joined = outcome;
  });
}

}  // namespace qm::test
