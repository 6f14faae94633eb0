// A serial queue of asynchronous tasks: one runs at a time, in arrival order. With a task limit,
// a task still running at the limit is abandoned (asked to cancel, its caller gets TimeoutError)
// and the next task starts at once. Lives on the core loop; all methods must be called there.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "util/WithTimeout.h"

namespace qm {

class Lane {
 public:
  explicit Lane(std::string name, std::optional<std::chrono::steady_clock::duration> taskLimit = std::nullopt)
      : name_(std::move(name)), taskLimit_(taskLimit) {}
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // Waits for the lane, then runs makeTask() and returns its result. The task is created only
  // when its turn comes, so it observes the effects of every task before it.
  template <class MakeTask>
  auto run(MakeTask makeTask) -> decltype(makeTask()) {
    ++depth_;
    Release release{this};
    co_await acquire(release.holding);
    if (taskLimit_) co_return co_await withTimeout(runOwned(std::move(makeTask)), *taskLimit_);
    co_return co_await makeTask();
  }

  // Runs a task factory whose lambda captures must outlive an abandoned task: the coroutine
  // frame owns the factory, so the task can go on after the caller has given up on it.
  template <class MakeTask>
  static auto runOwned(MakeTask makeTask) -> decltype(makeTask()) {
    co_return co_await makeTask();
  }

  // Tasks waiting or running, including the one that is running.
  std::size_t depth() const { return depth_; }
  const std::string& name() const { return name_; }

 private:
  struct Waiter {
    explicit Waiter(boost::asio::any_io_executor ex) : wake(ex, std::chrono::steady_clock::time_point::max()) {}
    boost::asio::steady_timer wake;
    bool granted = false;
  };

  // Leaves the lane on every exit path: result, exception, cancellation.
  struct Release {
    Lane* lane;
    bool holding = false;
    ~Release() { lane->leave(holding); }
  };

  boost::asio::awaitable<void> acquire(bool& holding);
  void leave(bool holding);

  std::string name_;
  std::optional<std::chrono::steady_clock::duration> taskLimit_;
  std::deque<std::shared_ptr<Waiter>> waiters_;
  bool busy_ = false;
  std::size_t depth_ = 0;
};

}  // namespace qm
