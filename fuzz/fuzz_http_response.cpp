// The HTTP client's reading of a response over arbitrary server bytes, delivered in pieces of a
// size the input chooses (so incremental parsing is reached too). It either fails with a
// NetworkError of a reading kind, or yields a response within the request's limits.
//   input: [flags] [server bytes...]; flags: bits 0-5 piece size (0: all at once), bit 6 HEAD,
//   bit 7 a small body limit
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/_experimental/test/stream.hpp>

#include "network/detail/HttpResponseRead.h"
#include "support/FuzzRun.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static boost::asio::io_context io;
  const std::uint8_t flags = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  boost::beast::test::stream server(io, bytes);
  server.close_remote();  // end of stream once the bytes are read
  if (const std::size_t piece = flags & 0x3F) server.read_size(piece);

  HttpRequest request;
  request.method = (flags & 0x40) ? "HEAD" : "GET";
  request.maxBodyBytes = (flags & 0x80) ? 64 : limits::kDefaultMaxResponseBodyBytes;

  detail::ExchangeResult result;
  bool started = false;
  auto read = [&]() -> boost::asio::awaitable<void> {
    result = co_await detail::readResponse(server, request, "HTTP fuzz", started);
  };
  const std::exception_ptr error = fuzz::runToEnd(io, read());
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const NetworkError& e) {
      const auto kind = e.kind();
      fuzz::require(kind == NetworkErrorKind::malformed || kind == NetworkErrorKind::closed ||
                        kind == NetworkErrorKind::tooLarge,
                    "a failed read of another kind");
    } catch (...) {
      fuzz::fail("a failed read that is not a NetworkError");
    }
    return 0;
  }
  fuzz::require(started, "a response without bytes");
  fuzz::require(result.response.status >= 0 && result.response.status <= 999, "a status outside three digits");
  fuzz::require(result.response.body.size() <= request.maxBodyBytes, "a body over its limit");
  fuzz::require(request.method != "HEAD" || result.response.body.empty(), "a body in the answer to HEAD");
  std::size_t headerBytes = 0;
  for (const auto& [name, value] : result.response.headers) headerBytes += name.size() + value.size();
  fuzz::require(headerBytes <= limits::kMaxResponseHeaderBytes, "headers over their limit");
  return 0;
}
