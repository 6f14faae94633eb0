// The coroutines an owner starts and nobody awaits, kept track of so that the owner can shut
// down in order: cancel them all, then wait (a bounded time) until they have ended. A failure of
// one is logged, never silently dropped. Lives on the core loop; all methods must be called there.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>

namespace qm {

class TaskGroup {
 public:
  explicit TaskGroup(boost::asio::any_io_executor executor);
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts the coroutine at once; `what` names it in the log line of a failure. After
  // cancelAll() nothing new starts.
  void spawn(boost::asio::awaitable<void> op, std::string what);
  // Asks every running coroutine to stop at its next wait, and refuses new ones.
  void cancelAll();
  // Resumes once no coroutine of the group runs any more, or after `limit`.
  boost::asio::awaitable<void> drain(std::chrono::steady_clock::duration limit);
  std::size_t running() const { return state_->tasks.size(); }

 private:
  struct State {
    explicit State(boost::asio::any_io_executor ex) : idle(ex) {}
    std::map<std::uint64_t, std::unique_ptr<boost::asio::cancellation_signal>> tasks;
    std::uint64_t nextId = 1;
    bool closed = false;
    boost::asio::steady_timer idle;  // cancelled when the last task ends
  };

  boost::asio::any_io_executor executor_;
  std::shared_ptr<State> state_;
};

}  // namespace qm
