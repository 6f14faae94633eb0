// Runs a plain function on another executor (the vault thread, a worker) and resumes the
// awaiting coroutine on its own executor with the result or the exception. The function gets
// plain values and must not touch core objects. Cancelling the awaiter does not stop the
// function; the result is then dropped (see withTimeout for abandoning a slow one).
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qm {

template <class Executor, class F>
auto offload(Executor executor, F fn) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  namespace asio = boost::asio;
  using R = std::invoke_result_t<F&>;
  using Slot = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;

  auto initiate = [executor](auto handler, F task) mutable {
    auto home = asio::get_associated_executor(handler);
    auto work = asio::make_work_guard(home);
    asio::post(executor, [handler = std::move(handler), task = std::move(task), work = std::move(work)]() mutable {
      std::exception_ptr error;
      Slot result{};
      try {
        if constexpr (std::is_void_v<R>) {
          task();
        } else {
          result.emplace(task());
        }
      } catch (...) {
        error = std::current_exception();
      }
      auto origin = work.get_executor();
      asio::post(origin, [handler = std::move(handler), error, result = std::move(result)]() mutable {
        std::move(handler)(error, std::move(result));
      });
      work.reset();
    });
  };
  Slot result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, Slot)>(
      std::move(initiate), asio::use_awaitable, std::move(fn));
  if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}

}  // namespace qm
