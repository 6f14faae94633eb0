// Feeds TimelineState from the timeline of the open room and carries out its actions: sending a
// message and producing an entry's display text on request. Posts a snapshot now and after
// every notification of the timeline (which already coalesces bursts). Lives on the core loop;
// create it with create() and destroy it there (that cancels the requests still running). Its
// actions are called on the UI thread and post themselves onto the loop.
#pragma once

#include <memory>
#include <set>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "bridge/TimelineActions.h"
#include "bridge/TimelineState.h"
#include "bridge/adapters/LoopPost.h"
#include "bridge/adapters/SnapshotPost.h"
#include "rooms/RoomProvider.h"
#include "rooms/TimelineProvider.h"
#include "util/TaskGroup.h"

namespace qm::ui {

class TimelineAdapter final : public TimelineActions, public std::enable_shared_from_this<TimelineAdapter> {
 public:
  // `rooms` gives the records of the rooms that messages are sent to.
  static std::shared_ptr<TimelineAdapter> create(std::shared_ptr<TimelineProvider> timeline,
                                                 std::shared_ptr<RoomProvider> rooms, TimelineState& target,
                                                 boost::asio::any_io_executor loop);
  ~TimelineAdapter() override;

  static TimelineSnapshot snapshotOf(const TimelineProvider& timeline);

  // TimelineActions (UI thread).
  void send(const QString& roomId, const QString& text) override;
  void requestText(const QString& entryId) override;

 private:
  TimelineAdapter(std::shared_ptr<TimelineProvider> timeline, std::shared_ptr<RoomProvider> rooms,
                  TimelineState& target, boost::asio::any_io_executor loop);
  template <class Fn>
  void onLoop(Fn fn) {
    postWhileAlive(loop_, weak_from_this(), std::move(fn));
  }
  std::optional<Room> roomOf(const std::string& roomId) const;
  boost::asio::awaitable<void> produceText(Entry entry, std::optional<Room> room);

  std::shared_ptr<TimelineProvider> timeline_;
  std::shared_ptr<RoomProvider> rooms_;
  boost::asio::any_io_executor loop_;
  SnapshotPost<TimelineSnapshot> post_;
  TaskGroup tasks_;
  // Entries whose text is being produced: a bubble drawn again asks again, once is enough.
  std::set<std::string> textRequests_;
  ListenerRegistration timelineListener_;
};

}  // namespace qm::ui
