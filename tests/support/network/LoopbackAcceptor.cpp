#include "support/network/LoopbackAcceptor.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qm::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

LoopbackAcceptor::LoopbackAcceptor() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {}

void LoopbackAcceptor::start(Serve serve) {
  asio::co_spawn(io_, acceptLoop(std::move(serve)), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

LoopbackAcceptor::~LoopbackAcceptor() {
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

asio::awaitable<void> LoopbackAcceptor::acceptLoop(Serve serve) {
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    // accepted_ counts connections as they arrive, while finished_ rises as each serve coroutine
    // ends, whether it returned or threw.
    const std::size_t index = accepted_++;
    // The coroutine owns the socket: once it ends, the connection is closed.
    asio::co_spawn(io_, serve(std::move(socket), index), [this](std::exception_ptr) { ++finished_; });
  }
}

asio::awaitable<void> LoopbackAcceptor::waitForever() {
  asio::steady_timer never(io_, std::chrono::steady_clock::time_point::max());
  co_await never.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace qm::test
