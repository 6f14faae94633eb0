// Bounds any awaitable in time. On the core loop (or any single-threaded executor).
//
// withTimeout(op, limit) resumes with op's result or exception when op finishes within the
// limit. Otherwise it throws TimeoutError at the limit and abandons op: op is asked to cancel
// (at its next wait) and goes on in the background until it ends; its result is dropped. The
// caller is never held up by an operation that ignores cancellation.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace qm {

class TimeoutError : public std::runtime_error {
 public:
  TimeoutError() : std::runtime_error("Operation timed out") {}
};

namespace detail {
// Stores a completion's value, if it has one. A separate template so that the slot's type is
// dependent: clang checks non-dependent member calls even in a discarded if-constexpr branch.
template <class Slot, class... Value>
void fillSlot(Slot& slot, Value&&... value) {
  if constexpr (sizeof...(Value) > 0) slot.emplace(std::forward<Value>(value)...);
}
}  // namespace detail

template <class T>
boost::asio::awaitable<T> withTimeout(boost::asio::awaitable<T> op, std::chrono::steady_clock::duration limit) {
  namespace asio = boost::asio;
  using Slot = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
  struct State {
    explicit State(asio::any_io_executor ex) : wake(ex) {}
    asio::steady_timer wake;
    asio::cancellation_signal cancel;
    bool finished = false;
    std::exception_ptr error;
    Slot value{};
  };

  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<State>(executor);
  state->wake.expires_after(limit);

  auto onDone = [state](std::exception_ptr error, auto&&... value) {
    detail::fillSlot(state->value, std::forward<decltype(value)>(value)...);
    state->error = error;
    state->finished = true;
    state->wake.cancel();
    // co_spawn clears the op's cancellation slot (which lives in state->cancel) after this
    // handler has run and been destroyed. For an abandoned op this handler may hold the last
    // reference, so the state is kept until a later turn of the loop.
    asio::post(state->wake.get_executor(), [keep = state] {});
  };
  asio::co_spawn(executor, std::move(op), asio::bind_cancellation_slot(state->cancel.slot(), std::move(onDone)));

  auto [ec] = co_await state->wake.async_wait(asio::as_tuple(asio::use_awaitable));
  if (state->finished) {
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*state->value);
    else co_return;
  }
  state->cancel.emit(asio::cancellation_type::all);
  if (ec == asio::error::operation_aborted) {
    // The caller itself was cancelled while waiting.
    throw boost::system::system_error(asio::error::operation_aborted);
  }
  throw TimeoutError();
}

}  // namespace qm
