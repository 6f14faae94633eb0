// Helpers of the fuzz targets: runs one coroutine to its end on a private io_context and hands
// back its exception, and stops the process on any outcome the target's contract forbids. Every
// target runs on libFuzzer's one thread.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace qm::fuzz {

// A finding: prints why and aborts, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* why) {
  std::fprintf(stderr, "fuzz finding: %s\n", why);
  std::abort();
}

inline void require(bool holds, const char* why) {
  if (!holds) fail(why);
}

// Runs `op` until it completes (the io_context runs out of work); a coroutine that never
// completes is a finding. Returns its exception, or null.
inline std::exception_ptr runToEnd(boost::asio::io_context& io, boost::asio::awaitable<void> op) {
  bool done = false;
  std::exception_ptr error;
  boost::asio::co_spawn(io, std::move(op), [&](std::exception_ptr e) {
    done = true;
    error = e;
  });
  io.restart();
  io.run();
  require(done, "the operation never completed");
  return error;
}

}  // namespace qm::fuzz
