// The base of the tests that run sync engines against the relay of scripts/with-relay: makes
// installations with an engine each, sets up rooms directly in their vaults and secure stores
// (as pairing would leave them), polls vault state, and disposes the engines at the end.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/EngineDevice.h"
#include "support/RelayFixture.h"

namespace qm::test {

class EngineFixture : public RelayFixture {
 protected:
  ~EngineFixture() override {
    for (auto& device : engines_) {
      if (device->engine) run(device->engine->dispose());
    }
    haltWithDevices([this] { engines_.clear(); });
  }

  EngineDevice& engineDevice(Timings timings = {}) {
    EngineDevice* device = call([&] {
      engines_.push_back(std::make_unique<EngineDevice>(executor(), timings));
      return engines_.back().get();
    });
    run(device->start());
    return *device;
  }

  // Both devices hold the room with each other as peer; with `connected`, both channels are open.
  void pairDirectly(EngineDevice& a, EngineDevice& b, const SharedRoom& room, bool connected = true) {
    run(a.install(room, b.maskedIn(room)));
    run(b.install(room, a.maskedIn(room)));
    if (!connected) return;
    ASSERT_TRUE(run(a.connect(room)));
    ASSERT_TRUE(run(b.connect(room)));
  }

  // Both devices hold the room and are its members on the relay; no channel is open, so each
  // hears of the other only by pulling.
  void pairAsMembersOnly(EngineDevice& a, EngineDevice& b, const SharedRoom& room) {
    pairDirectly(a, b, room, false);
    run(a.engine->syncRoom(room.id));  // publishes the room
    run(b.engine->syncRoom(room.id));
  }

  // Polls an asynchronous condition (run on the loop) until it holds; false after `limit`.
  bool eventuallyAsync(const std::function<boost::asio::awaitable<bool>()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (run(condition())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return run(condition());
  }

  std::vector<std::unique_ptr<EngineDevice>> engines_;
};

}  // namespace qm::test
