/*
 * Tracks detached coroutines by id in a shared State, each with its own cancellation signal.
 * spawn() stores the signal and binds its slot to the coroutine; the completion handler logs a
 * failure, erases the id and cancels the idle timer once the map is empty. cancelAll() closes the
 * group and emits every signal, and drain() waits on the idle timer until the map empties or the
 * deadline passes.
 */
#include "util/TaskGroup.h"

#include <exception>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "util/Log.h"

namespace qm {

namespace asio = boost::asio;

TaskGroup::TaskGroup(asio::any_io_executor executor)
    : executor_(executor), state_(std::make_shared<State>(executor)) {}

void TaskGroup::spawn(asio::awaitable<void> op, std::string what) {
  if (state_->closed) return;
  const std::uint64_t id = state_->nextId++;
  auto& signal = state_->tasks[id];
  signal = std::make_unique<asio::cancellation_signal>();
  auto slot = signal->slot();
  std::weak_ptr<State> weak = state_;
  auto done = [weak, id, what = std::move(what)](std::exception_ptr error) {
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const boost::system::system_error& e) {
        // operation_aborted is the expected end of a task stopped by cancelAll(), so it is not
        // logged.
        if (e.code() != asio::error::operation_aborted) log::debug(what + " failed: " + e.what());
      } catch (const std::exception& e) {
        log::debug(what + " failed: " + e.what());
      } catch (...) {
        log::debug(what + " failed");
      }
    }
    auto state = weak.lock();
    // The handler holds only a weak reference, so a task that ends after the TaskGroup is gone
    // finds no state and returns.
    if (!state) return;
    state->tasks.erase(id);
    // Wakes a drain() waiting on the timer; with no waiter, cancelling does nothing.
    if (state->tasks.empty()) state->idle.cancel();
  };
  asio::co_spawn(executor_, std::move(op), asio::bind_cancellation_slot(slot, std::move(done)));
}

void TaskGroup::cancelAll() {
  state_->closed = true;
  // Emitting may complete a task synchronously and erase it: walk a snapshot of the ids.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, signal] : state_->tasks) ids.push_back(id);
  for (const auto id : ids) {
    auto it = state_->tasks.find(id);
    if (it != state_->tasks.end()) it->second->emit(asio::cancellation_type::all);
  }
}

asio::awaitable<void> TaskGroup::drain(std::chrono::steady_clock::duration limit) {
  // The local copy keeps State alive across the suspension below.
  auto state = state_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!state->tasks.empty() && std::chrono::steady_clock::now() < deadline) {
    // Re-armed on each pass, because a cancel only ends the wait in progress.
    state->idle.expires_at(deadline);
    // as_tuple turns the cancellation from the last task into a value instead of an exception, and
    // the loop checks the map again.
    co_await state->idle.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace qm
