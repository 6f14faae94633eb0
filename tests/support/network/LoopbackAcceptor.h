// The listening half of the test servers: a socket on 127.0.0.1 (any free port) with its own
// thread and io_context, handing every accepted connection to a coroutine. Counts connections, and
// how many of them the server has finished with (their socket is closed then).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace qm::test {

class LoopbackAcceptor {
 public:
  // Called on the acceptor's thread for each connection, with its index (from 0).
  using Serve = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket, std::size_t)>;

  LoopbackAcceptor();
  // Starts accepting; call once, after everything `serve` uses exists.
  void start(Serve serve);
  // Stops the thread; connections still open are dropped.
  ~LoopbackAcceptor();
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

  boost::asio::io_context& context() { return io_; }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::size_t accepted() const { return accepted_; }
  std::size_t finished() const { return finished_; }

  // Waits until the server stops; for connections that must stay open and silent.
  boost::asio::awaitable<void> waitForever();

 private:
  boost::asio::awaitable<void> acceptLoop(Serve serve);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<std::size_t> accepted_{0};
  std::atomic<std::size_t> finished_{0};
};

}  // namespace qm::test
