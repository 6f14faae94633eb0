// Feeds RoomsState from the room registry and carries out the room actions: opening a room (the
// timeline switches to it, the registry selects it, the timeline loads it), creating, removing,
// reordering and recolouring rooms, and the host's kick of its peer. Posts a snapshot now and
// after every change of the registry. Lives on the core loop; create it with create() and
// destroy it there (that cancels the actions still running). Its actions are called on the UI
// thread and post themselves onto the loop; outcomes come back through RoomsState's reports.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/StateHolders.h"
#include "bridge/RoomActions.h"
#include "bridge/RoomsState.h"
#include "bridge/adapters/LoopPost.h"
#include "bridge/adapters/SnapshotPost.h"
#include "util/TaskGroup.h"

namespace qm::ui {

class RoomsAdapter final : public RoomActions, public std::enable_shared_from_this<RoomsAdapter> {
 public:
  static std::shared_ptr<RoomsAdapter> create(StateHolders& holders, RoomsState& target,
                                              boost::asio::any_io_executor loop);
  ~RoomsAdapter() override;

  static RoomsSnapshot snapshotOf(const RoomProvider& rooms);

  // RoomActions (UI thread).
  void openRoom(const QString& roomId) override;
  void createRoom(const QString& name, bool localOnly) override;
  void removeRoom(const QString& roomId) override;
  void setActiveRoomColors(std::optional<std::uint32_t> sender, std::optional<std::uint32_t> receiver) override;
  void kickPeer() override;
  void loadRooms() override;
  void reorderRooms(const QStringList& roomIds) override;

 private:
  RoomsAdapter(StateHolders& holders, RoomsState& target, boost::asio::any_io_executor loop);
  template <class Fn>
  void onLoop(Fn fn) {
    postWhileAlive(loop_, weak_from_this(), std::move(fn));
  }
  void publish();
  // Tells the UI that the registry has taken up the opening it asked for, once.
  void reportOpenProcessed();
  boost::asio::awaitable<void> open(std::string roomId);
  boost::asio::awaitable<void> remove(std::string roomId);
  boost::asio::awaitable<void> kick();
  boost::asio::awaitable<void> reorder(std::vector<std::string> ids);

  std::shared_ptr<AppServices> services_;
  std::shared_ptr<RoomProvider> rooms_;
  std::shared_ptr<TimelineProvider> timeline_;
  std::shared_ptr<RoomReset> reset_;
  NetworkProvider* network_;
  RoomsState& target_;
  boost::asio::any_io_executor loop_;
  SnapshotPost<RoomsSnapshot> post_;
  TaskGroup tasks_;
  // The room whose opening the UI waits for; empty when none.
  std::string pendingOpen_;
  ListenerRegistration roomsListener_;
};

}  // namespace qm::ui
