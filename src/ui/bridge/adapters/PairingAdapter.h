// Feeds PairingState from the pairing holder and carries out the pairing actions: hosting the
// active room, joining with a typed code, the SAS confirmation and the abort. Posts a snapshot
// now and after every change (the countdowns change once a second); the host's receipt of the
// guest's final confirmation goes to the UI as its own event. The guest's typed code never
// leaves the core: the snapshot only says that one is in use. Lives on the core loop; create it
// with create() and destroy it there (that cancels the actions still running). Its actions are
// called on the UI thread and post themselves onto the loop.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "bridge/PairingActions.h"
#include "bridge/PairingState.h"
#include "bridge/adapters/LoopPost.h"
#include "bridge/adapters/SnapshotPost.h"
#include "pairing/PairingProvider.h"
#include "rooms/RoomProvider.h"
#include "util/TaskGroup.h"

namespace qm::ui {

class PairingAdapter final : public PairingActions, public std::enable_shared_from_this<PairingAdapter> {
 public:
  // `rooms` gives the record of the room to host.
  static std::shared_ptr<PairingAdapter> create(std::shared_ptr<PairingProvider> pairing,
                                                std::shared_ptr<RoomProvider> rooms, PairingState& target,
                                                boost::asio::any_io_executor loop);
  ~PairingAdapter() override;

  static PairingSnapshot snapshotOf(const PairingProvider& pairing);

  // PairingActions (UI thread).
  void startHosting(const QString& roomId) override;
  void joinWithCode(const QString& code) override;
  void prepareKeyPair() override;
  void confirmSas() override;
  void abortPairing() override;
  void resetPairing() override;
  void clearPeerAborted() override;

 private:
  PairingAdapter(std::shared_ptr<PairingProvider> pairing, std::shared_ptr<RoomProvider> rooms, PairingState& target,
                 boost::asio::any_io_executor loop);
  template <class Fn>
  void onLoop(Fn fn) {
    postWhileAlive(loop_, weak_from_this(), std::move(fn));
  }
  boost::asio::awaitable<void> host(std::optional<Room> room);
  boost::asio::awaitable<void> join(std::string code);

  std::shared_ptr<PairingProvider> pairing_;
  std::shared_ptr<RoomProvider> rooms_;
  PairingState& target_;
  boost::asio::any_io_executor loop_;
  SnapshotPost<PairingSnapshot> post_;
  TaskGroup tasks_;
  ListenerRegistration pairingListener_;
  Subscription confirmations_;
};

}  // namespace qm::ui
