// One authenticated connection to the control port of the Tor we started: commands one at a
// time, each answered within a limit, and the asynchronous events passed to a handler. The
// connection is opened on 127.0.0.1 only and authenticated with SAFECOOKIE, so it never talks
// to a listener that cannot prove it read our cookie. A command that outlives its limit closes
// the connection (its late answer would be taken for the next command's). Lives on the core
// loop; every method must be called there.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "network/tor/TorControlReply.h"
#include "util/Lane.h"
#include "util/Timings.h"

namespace qm {

class TorControlPort : public std::enable_shared_from_this<TorControlPort> {
 public:
  struct Handlers {
    std::function<void(const TorReply&)> onEvent;
    // The connection ended without close() being called (Tor went away or broke the protocol).
    std::function<void()> onClosed;
  };

  // Connects to 127.0.0.1:port, authenticates with the cookie in `cookieFile` and starts
  // reading. Every step ends within `limit`. Throws TorControlError, or NetworkError for the
  // connection itself.
  static boost::asio::awaitable<std::shared_ptr<TorControlPort>> open(std::uint16_t port,
                                                                      std::filesystem::path cookieFile,
                                                                      Millis limit, Handlers handlers);
  ~TorControlPort();

  // Sends one command line (no CR LF of its own) and returns its reply. Throws TorControlError
  // when the connection is closed or the answer does not come within the limit.
  boost::asio::awaitable<TorReply> command(std::string line);
  // command(), and TorControlError unless Tor answered 250.
  boost::asio::awaitable<TorReply> commandOk(std::string line);

  // Closes the connection; onClosed is not called for it.
  void close();
  bool isOpen() const { return open_; }

 private:
  TorControlPort(boost::asio::ip::tcp::socket socket, Millis limit, Handlers handlers);
  static boost::asio::awaitable<void> readLoop(std::shared_ptr<TorControlPort> self);
  boost::asio::awaitable<TorReply> exchange(std::string line);
  boost::asio::awaitable<void> authenticate(const std::filesystem::path& cookieFile);
  void closeWith(bool notify);

  boost::asio::ip::tcp::socket socket_;
  Millis limit_;
  Handlers handlers_;
  Lane lane_{"TorControlPort"};
  TorReplyReader reader_;
  std::deque<TorReply> replies_;
  boost::asio::steady_timer replyArrived_;
  bool open_ = true;
};

}  // namespace qm
