// The SOCKS5 client over arbitrary proxy replies, in pieces of a size the input chooses. It
// either fails with NetworkError (proxy or closed) or succeeds only after a well-formed
// selection and a success reply whose bound address it consumed exactly, leaving the next byte
// for the tunnel. What it sends is always the greeting and the CONNECT request, nothing else.
//   input: [flags] [proxy bytes...]; flags: bits 0-5 piece size (0: all at once)
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>

#include "network/detail/Socks5.h"
#include "support/FuzzRun.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static boost::asio::io_context io;
  const std::uint8_t flags = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  boost::beast::test::stream proxy(io);
  boost::beast::test::stream client(io);
  client.connect(proxy);
  {
    boost::system::error_code ec;
    boost::asio::write(proxy, boost::asio::buffer(bytes.data(), bytes.size()), ec);
    proxy.close();
  }
  if (const std::size_t piece = flags & 0x3F) client.read_size(piece);

  auto exchange = [&]() -> boost::asio::awaitable<void> {
    co_await detail::socks5Exchange(client, "relay.example.onion", 443);
  };
  const std::exception_ptr error = fuzz::runToEnd(io, exchange());

  // Sent: the greeting, and the request only after an accepted selection.
  Bytes expected = detail::socks5Greeting();
  const Bytes request = detail::socks5ConnectRequest("relay.example.onion", 443);
  const std::string_view sent = proxy.str();
  const bool selectionAccepted = bytes.size() >= 2 && !detail::socks5MethodProblem(data[1], data[2]);
  if (selectionAccepted) expected.insert(expected.end(), request.begin(), request.end());
  fuzz::require(sent == std::string_view(reinterpret_cast<const char*>(expected.data()), expected.size()),
                "sent something besides the greeting and the request");

  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const NetworkError& e) {
      fuzz::require(e.kind() == NetworkErrorKind::proxy || e.kind() == NetworkErrorKind::closed,
                    "a failure of another kind");
    } catch (...) {
      fuzz::fail("a failure that is not a NetworkError");
    }
    return 0;
  }
  // Success: selection (2), reply head (4) with version 5 and code 0, then the bound address.
  fuzz::require(selectionAccepted && bytes.size() >= 6, "success without a full reply");
  const auto head = reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2;
  fuzz::require(head[0] == 5 && head[1] == 0, "success without a success reply");
  std::size_t consumed = 6;
  if (head[3] == 0x03) {
    fuzz::require(bytes.size() >= 7, "success without the name's length");
    consumed += 1 + std::size_t(static_cast<std::uint8_t>(bytes[6])) + 2;
  } else {
    const auto fixed = detail::socks5BoundAddressBytes(head[3]);
    fuzz::require(fixed.has_value(), "success with an unknown address type");
    consumed += *fixed;
  }
  fuzz::require(bytes.size() >= consumed && client.str().size() == bytes.size() - consumed,
                "the bound address was not consumed exactly");
  return 0;
}
