// Network-module internal: the stream layer right under a client WebSocket stream (above TLS),
// which passes every byte through unchanged and only shapes how the answer to the upgrade
// request arrives. Beast 1.81's chunked-body parser asserts (so a debug build aborts) when a
// body's first chunk is the last one, "0\r\n", one read ends right after it, and the next read
// brings a single byte; Beast reads the upgrade answer itself, so a server answering with a
// chunked refusal could abort the client by how it cuts its bytes. While `watching` is set, a
// read that would deliver one byte right after "\r\n\r\n0\r\n" waits for a second one: a last
// chunk is always followed by at least "\r\n", so a valid answer never waits longer, and a
// stream that ends after the lone byte ends an incomplete answer anyway. Lives on
// the executor of the stream it wraps.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace qm::detail {

template <class Next>
class UpgradeAnswerGuard {
 public:
  using next_layer_type = Next;
  using executor_type = typename Next::executor_type;

  template <class... Args>
  explicit UpgradeAnswerGuard(Args&&... args) : next_(std::forward<Args>(args)...) {}

  Next& next_layer() { return next_; }
  const Next& next_layer() const { return next_; }
  executor_type get_executor() { return next_.get_executor(); }

  // Set around the upgrade handshake only: frames after it pass through as they come.
  void watch(bool on) { watching_ = on; }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return next_.async_write_some(buffers, std::forward<Token>(token));
  }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        ReadOp<Buffers>{*this, buffers}, token, next_);
  }

  friend void teardown(boost::beast::role_type role, UpgradeAnswerGuard& stream, boost::system::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_, ec);
  }

  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, UpgradeAnswerGuard& stream, Handler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_, std::forward<Handler>(handler));
  }

 private:
  static constexpr std::string_view kLastChunkAfterHead = "\r\n\r\n0\r\n";

  template <class Buffers>
  struct ReadOp {
    UpgradeAnswerGuard& guard;
    Buffers buffers;
    std::size_t got = 0;
    bool started = false;
    bool waitedForASecondByte = false;

    template <class Self>
    void operator()(Self& self, boost::system::error_code ec = {}, std::size_t n = 0) {
      if (!started) {
        started = true;
        guard.next_.async_read_some(buffers, std::move(self));
        return;
      }
      if (waitedForASecondByte && ec) {
        // The stream ended (or failed) one byte after a last chunk: no complete answer can
        // follow, and handing over the lone byte is what this layer exists to prevent.
        self.complete(ec, 0);
        return;
      }
      got += n;
      if (!ec && got == 1 && guard.mustWaitForASecondByte() && boost::asio::buffer_size(buffers) > 1) {
        waitedForASecondByte = true;
        boost::beast::buffers_suffix<Buffers> rest(buffers);
        rest.consume(1);
        guard.next_.async_read_some(rest, std::move(self));
        return;
      }
      guard.remember(boost::beast::buffers_prefix(got, buffers));
      self.complete(ec, got);
    }
  };

  bool mustWaitForASecondByte() const {
    return watching_ && std::string_view(tail_.data(), tailSize_) == kLastChunkAfterHead;
  }

  template <class Bytes>
  void remember(const Bytes& bytes) {
    if (!watching_) return;
    for (auto it = boost::asio::buffer_sequence_begin(bytes); it != boost::asio::buffer_sequence_end(bytes); ++it) {
      const boost::asio::const_buffer piece(*it);
      const auto* data = static_cast<const char*>(piece.data());
      for (std::size_t i = 0; i < piece.size(); ++i) {
        if (tailSize_ == tail_.size()) {
          std::copy(tail_.begin() + 1, tail_.end(), tail_.begin());
          --tailSize_;
        }
        tail_[tailSize_++] = data[i];
      }
    }
  }

  Next next_;
  bool watching_ = false;
  std::array<char, kLastChunkAfterHead.size()> tail_{};
  std::size_t tailSize_ = 0;
};

}  // namespace qm::detail
