#include "network/detail/HttpResponseRead.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>

#include "network/NetworkError.h"

namespace qm::detail {
namespace {

namespace asio = boost::asio;

// What reading `bytes` as a response gives when they arrive `piece` bytes at a time (0: all at
// once): the body, or the kind of the NetworkError.
struct Outcome {
  std::optional<std::string> body;
  std::optional<NetworkErrorKind> failure;
};

Outcome readInPieces(std::string_view bytes, std::size_t piece) {
  asio::io_context io;
  boost::beast::test::stream server(io, bytes);
  server.close_remote();
  if (piece > 0) server.read_size(piece);
  HttpRequest request;
  request.maxBodyBytes = 1000;
  Outcome outcome;
  auto read = [&]() -> asio::awaitable<void> {
    bool started = false;
    try {
      const ExchangeResult result = co_await readResponse(server, request, "test", started);
      outcome.body = result.response.body;
    } catch (const NetworkError& e) {
      outcome.failure = e.kind();
    }
  };
  asio::co_spawn(io, read(), asio::detached);
  io.run();
  return outcome;
}

// A server chooses how its bytes are cut into reads. Beast's chunk parser aborted a debug build
// when the last chunk's "0\r\n" ended one read and a single byte came next; every cut of each
// response must read as the whole response does.
TEST(HttpResponseReadTest, ChunkedResponsesReadAlikeHoweverTheBytesArrive) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    Outcome expected;
  };
  const Case cases[] = {
      {"chunks", head + "3\r\nabc\r\n2;x=1\r\nde\r\n0\r\n\r\n", {"abcde", {}}},
      {"no chunk before the last", head + "0\r\n\r\n", {"", {}}},
      {"a trailer", head + "2\r\nok\r\n0\r\nX-Sum: 1\r\n\r\n", {"ok", {}}},
      {"a trailer that is no field, with a bare line feed",
       head + "0\r\nok\r\n3;ext=1,\naer: x\r\n\r\n", {{}, NetworkErrorKind::malformed}},
      {"ends after the last chunk", head + "0\r\n\r", {{}, NetworkErrorKind::closed}},
      {"ends in a chunk", head + "5\r\nab", {{}, NetworkErrorKind::closed}},
      {"a chunk size that is no number", head + "zz\r\nab\r\n0\r\n\r\n", {{}, NetworkErrorKind::malformed}},
  };
  for (const auto& c : cases) {
    for (std::size_t piece = 0; piece <= 8; ++piece) {
      const Outcome outcome = readInPieces(c.bytes, piece);
      EXPECT_EQ(outcome.body, c.expected.body) << c.name << ", pieces of " << piece;
      EXPECT_EQ(outcome.failure, c.expected.failure) << c.name << ", pieces of " << piece;
    }
  }
}

// The client's own reading loop keeps Beast's answers for the other ways a response ends.
TEST(HttpResponseReadTest, LimitsAndEndsOfOtherResponses) {
  struct Case {
    const char* name;
    std::string bytes;
    Outcome expected;
  };
  const Case cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", {"hi", {}}},
      {"to the end of the stream", "HTTP/1.0 200 OK\r\n\r\nall of it", {"all of it", {}}},
      {"nothing at all", "", {{}, NetworkErrorKind::closed}},
      {"a body over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n", {{}, NetworkErrorKind::tooLarge}},
      {"a head over the limit", "HTTP/1.1 200 OK\r\nX: " + std::string(limits::kMaxResponseHeaderBytes, 'a'),
       {{}, NetworkErrorKind::tooLarge}},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {0, 1, 7}) {
      const Outcome outcome = readInPieces(c.bytes, piece);
      EXPECT_EQ(outcome.body, c.expected.body) << c.name << ", pieces of " << piece;
      EXPECT_EQ(outcome.failure, c.expected.failure) << c.name << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace qm::detail
