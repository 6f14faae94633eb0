// The core loop: one thread running one io_context on which every core object is created,
// called and destroyed. Handlers interleave only at co_await. start() and stop() are called
// from the thread that owns the CoreLoop (main, a test), never from the loop itself.
#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

namespace qm {

class CoreLoop {
 public:
  CoreLoop();
  ~CoreLoop();
  CoreLoop(const CoreLoop&) = delete;
  CoreLoop& operator=(const CoreLoop&) = delete;

  void start();
  // Stops the loop (handlers still queued are dropped) and joins its thread. Idempotent.
  void stop();
  // Lets the work already queued or under way finish before stop(): the loop no longer keeps
  // itself alive and runs until nothing is left, for at most `limit`. True when it ran out of
  // work in time. Shutting down while a worker thread still owes the loop a completion would
  // otherwise leave that thread posting into a destroyed loop.
  bool drain(std::chrono::milliseconds limit);
  // For a handler on the loop: the loop ends after this handler and nothing queued behind it
  // runs. The owner still calls stop() to join the thread.
  void haltFromLoop() { context_.stop(); }

  boost::asio::any_io_executor executor() { return context_.get_executor(); }
  boost::asio::io_context& context() { return context_; }
  bool isCurrentThread() const { return std::this_thread::get_id() == threadId_; }

  // Runs an awaitable on the loop and blocks the calling (non-loop) thread for its result.
  template <class T>
  T runSync(boost::asio::awaitable<T> op) {
    auto future = boost::asio::co_spawn(context_, std::move(op), boost::asio::use_future);
    return future.get();
  }

  // Runs a plain function on the loop and blocks the calling (non-loop) thread for its result.
  template <class F>
  auto call(F fn) -> decltype(fn()) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto future = task.get_future();
    boost::asio::post(context_, [&task] { task(); });
    return future.get();
  }

 private:
  boost::asio::io_context context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::thread::id threadId_;
  // Ready once run() has returned because no work was left.
  std::shared_future<void> idle_;
};

}  // namespace qm
