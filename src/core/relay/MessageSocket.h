// A connection that carries whole text messages both ways (a websocket). The realtime channel
// runs on one; the network layer provides them, tests provide fakes. Lives on the core loop; at
// most one read and one write may be outstanding at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace qm {

class MessageSocket {
 public:
  virtual ~MessageSocket() = default;
  // The next text message; throws when the connection ends or fails.
  virtual boost::asio::awaitable<std::string> read() = 0;
  virtual boost::asio::awaitable<void> write(std::string text) = 0;
  // Ends the connection politely; never throws, and makes a pending read fail.
  virtual boost::asio::awaitable<void> close() = 0;
};

// Opens a new connection; throws when it cannot.
using MessageSocketFactory = std::function<boost::asio::awaitable<std::unique_ptr<MessageSocket>>()>;

}  // namespace qm
