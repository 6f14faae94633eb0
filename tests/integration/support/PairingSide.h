// One installation as pairing sees it, for integration tests and benchmarks: its engine device,
// a PairingProvider and a RoomReset bound to it, and in place of the room registry just the
// active room (and the rooms being kicked). Create, use and destroy it on the core loop.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "pairing/PairingProvider.h"
#include "pairing/RoomReset.h"
#include "support/EngineDevice.h"

namespace qm::test {

struct PairingSide {
  PairingSide(boost::asio::any_io_executor executor, EngineDevice& device, Timings timings);

  // Starts joinWithCode without waiting for it; `joined` holds the outcome once it ends.
  void startJoin(std::string code);

  EngineDevice* device;
  std::shared_ptr<PairingProvider> pairing;
  std::unique_ptr<RoomReset> reset;
  std::optional<Room> active;
  std::set<std::string> kicking;
  std::optional<bool> joined;
  int confirmations = 0;

 private:
  boost::asio::any_io_executor executor_;
  Subscription confirmationSubscription_;
};

}  // namespace qm::test
