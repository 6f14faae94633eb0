// The WebSocket client over arbitrary server bytes: either frames after a genuine upgrade
// answer, or the upgrade answer itself. Messages are read as the realtime socket reads them
// until the stream fails; every failure is a NetworkError, and no message exceeds the limit.
//   input: [flags] [bytes...]; flags: bits 0-5 piece size (0: all at once), bit 6: the bytes are
//   the answer to the upgrade request
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "network/detail/UpgradeAnswerGuard.h"
#include "network/detail/WebSocketSteps.h"
#include "support/FuzzRun.h"

using namespace qm;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// Small enough that the fuzzer reaches it; the client's real limit is only larger.
constexpr std::size_t kMaxMessage = 1024;
// Reads per input: more than any input of a few kilobytes holds.
constexpr int kMaxReads = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static asio::io_context io;
  const std::uint8_t flags = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool rawAnswer = (flags & 0x40) != 0;

  websocket::stream<detail::UpgradeAnswerGuard<beast::test::stream>> client(io);
  beast::test::stream server(io);
  beast::test::stream& clientEnd = client.next_layer().next_layer();
  clientEnd.connect(server);
  if (const std::size_t piece = flags & 0x3F) clientEnd.read_size(piece);
  client.read_message_max(kMaxMessage);

  const Url url{"ws", "relay.test", 80, "/realtime/v1/websocket?vsn=1.0.0"};
  std::size_t messages = 0;
  auto session = [&]() -> asio::awaitable<void> {
    co_await detail::handshakeOn(client, url, HttpHeaders{{"x-room-id", "room"}}, "WebSocket fuzz");
    for (int i = 0; i < kMaxReads; ++i) {
      const WebSocketMessage message = co_await detail::readOn(client, "WebSocket fuzz");
      fuzz::require(message.data.size() <= kMaxMessage, "a message over the limit");
      ++messages;
    }
  };

  bool done = false;
  std::exception_ptr error;
  asio::co_spawn(io, session(), [&](std::exception_ptr e) {
    done = true;
    error = e;
  });
  io.restart();
  io.poll();  // the client has sent its upgrade request and waits for the answer
  if (!rawAnswer) {
    websocket::stream<beast::test::stream&> acceptor(server);
    boost::system::error_code ec;
    acceptor.accept(ec);
    fuzz::require(!ec, "the test server could not accept the upgrade");
  }
  boost::system::error_code ec;
  asio::write(server, asio::buffer(bytes.data(), bytes.size()), ec);
  server.close();  // end of stream once the bytes are read
  io.restart();
  io.run();
  fuzz::require(done, "the session never completed");
  if (!error) return 0;  // kMaxReads messages
  try {
    std::rethrow_exception(error);
  } catch (const NetworkError&) {
    // closed, tooLarge, malformed, rejected: all a peer can make of us
  } catch (...) {
    fuzz::fail("a failure that is not a NetworkError");
  }
  return 0;
}
