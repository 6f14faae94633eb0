#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>

#include "network/NetworkError.h"
#include "network/detail/UpgradeAnswerGuard.h"
#include "network/detail/WebSocketSteps.h"

namespace qm::detail {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

// The status a refusal of the upgrade carried, or the kind of another failure (nullopt for an
// upgrade that succeeded), when the server's `answer` arrives `piece` bytes at a time (0: at once).
struct UpgradeOutcome {
  std::optional<int> refusedWith;
  std::optional<NetworkErrorKind> failure;
  bool operator==(const UpgradeOutcome&) const = default;
};

UpgradeOutcome handshakeAgainst(std::string_view answer, std::size_t piece) {
  asio::io_context io;
  beast::websocket::stream<UpgradeAnswerGuard<beast::test::stream>> client(io);
  beast::test::stream server(io);
  beast::test::stream& clientEnd = client.next_layer().next_layer();
  clientEnd.connect(server);
  if (piece > 0) clientEnd.read_size(piece);
  asio::write(server, asio::buffer(answer.data(), answer.size()));
  server.close();

  UpgradeOutcome outcome;
  auto handshake = [&]() -> asio::awaitable<void> {
    const Url url{"ws", "relay.test", 80, "/realtime/v1/websocket"};
    try {
      co_await handshakeOn(client, url, HttpHeaders{}, "test");
    } catch (const WebSocketRejected& e) {
      outcome.refusedWith = e.status();
    } catch (const NetworkError& e) {
      outcome.failure = e.kind();
    }
  };
  asio::co_spawn(io, handshake(), asio::detached);
  io.run();
  return outcome;
}

// Beast reads the answer to the upgrade itself, and its chunk parser aborted a debug build when a
// refusal's chunked body began with the last chunk, "0\r\n" ended one read and one byte came next.
// However the server cuts its answer, a refusal reads as a refusal.
TEST(WebSocketUpgradeAnswerTest, ChunkedRefusalsReadAlikeHoweverTheBytesArrive) {
  struct Case {
    const char* name;
    std::string answer;
    UpgradeOutcome expected;
  };
  const Case cases[] = {
      {"only the last chunk", "HTTP/1.1 400 Bad\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {400, {}}},
      {"a chunk, then the last", "HTTP/1.1 403 No\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nno\r\n0\r\n\r\n", {403, {}}},
      {"a trailer", "HTTP/1.1 401 No\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-Why: token\r\n\r\n", {401, {}}},
      {"ends after the last chunk", "HTTP/1.1 400 Bad\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r",
       {{}, NetworkErrorKind::closed}},
  };
  for (const auto& c : cases) {
    for (std::size_t piece = 0; piece <= 8; ++piece) {
      EXPECT_EQ(handshakeAgainst(c.answer, piece), c.expected) << c.name << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace qm::detail
