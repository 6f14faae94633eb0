// A message socket for unit tests: the test pushes incoming text with deliver() and reads what
// was written from `sent`. fail() makes the pending and later reads throw. On the core loop.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "relay/MessageSocket.h"

namespace qm::test {

class FakeMessageSocket final : public MessageSocket {
 public:
  struct Shared {
    explicit Shared(boost::asio::any_io_executor ex) : wake(ex, std::chrono::steady_clock::time_point::max()) {}
    boost::asio::steady_timer wake;
    std::deque<std::string> inbox;
    std::vector<std::string> sent;
    bool failed = false;
    bool closed = false;
  };

  explicit FakeMessageSocket(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  boost::asio::awaitable<std::string> read() override;
  boost::asio::awaitable<void> write(std::string text) override;
  boost::asio::awaitable<void> close() override;

  static void deliver(Shared& shared, std::string text);
  static void fail(Shared& shared);

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace qm::test
