// The gateway's reading of HTTP requests from arbitrary client bytes, several on one kept-alive
// connection: Beast's parser with the gateway's size limits, then everything the routes read
// from a request — the path and its percent-decoded query parameters, the headers, the client
// address behind a trusted proxy, the API key and bearer token checks, the transaction context
// handed to PostgreSQL, the JSON body — and the answers that quote them. Nothing throws, and the
// client address is the peer or one address from X-Forwarded-For.
//   input: [piece] [bytes...]; piece % 64: how many bytes each read sees (0: all at once)
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <nlohmann/json.hpp>

#include "HttpServer.h"
#include "HttpTypes.h"
#include "RelayConfig.h"
#include "RequestAuth.h"
#include "RequestContext.h"
#include "RestErrors.h"
#include "support/FuzzRun.h"
#include "util/BoundedJson.h"

using namespace qm;
using namespace qm::gateway;
namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// Requests per input: more than any input of a few kilobytes holds.
constexpr int kMaxRequests = 256;
const std::string kPeer = "127.0.0.1";

const RelayConfig& config() {
  static const RelayConfig c = [] {
    RelayConfig made;
    made.jwtSecret = "fuzz-secret-fuzz-secret-fuzz-secret!";
    made.publishableKey = "sb_publishable_fuzz";
    made.trustedProxies = {kPeer};
    return made;
  }();
  return c;
}

void readAsRoutes(const Request& request) {
  const auto target = RequestTarget::parse(std::string_view(request.target().data(), request.target().size()));
  // A target outside the URL grammar is answered 400 before any route reads the request.
  if (!target) return;
  const std::string& path = target->path();
  for (const char* name : {"apikey", "vsn", "columns", "grant_type", "on_conflict"}) (void)target->param(name);
  for (const char* name : {"host", "authorization", "prefer", "accept-profile", "x-supabase-api-version"}) {
    (void)headerValue(request, name);
  }
  (void)beast::websocket::is_upgrade(request);

  const std::string address = HttpServer::clientAddress(kPeer, request, config());
  fuzz::require(!address.empty() && address.find(',') == std::string::npos, "a client address that is not one");

  const RequestAuth auth(config());
  const Incoming incoming{request, *target, address};
  if (const auto refusal = auth.checkApiKey(incoming, RequestAuth::nowSeconds())) (void)refusal->body();
  const auto caller = auth.restCaller(request, RequestAuth::nowSeconds());
  if (const auto* who = std::get_if<Caller>(&caller)) {
    const PgQuery context = requestContext(*who, request, path, address, config().statementTimeout);
    (void)context;
  }
  const nlohmann::json body = parseBoundedJson(request.body());
  // Error answers quote what the client sent.
  (void)restError(request, http::status::not_found, "PGRST202", "Could not find the function " + path);
  (void)jsonResponse(request, http::status::ok, nlohmann::json{{"path", path}, {"body", body.is_discarded() ? nullptr : body}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static asio::io_context io;
  const std::size_t piece = data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  beast::test::stream server(io);
  beast::test::stream client(io);
  server.connect(client);
  if (piece != 0) server.read_size(piece);
  boost::system::error_code ec;
  asio::write(client, asio::buffer(bytes.data(), bytes.size()), ec);
  client.close();  // the end of the stream once the bytes are read

  beast::flat_buffer buffer;
  try {
    for (int i = 0; i < kMaxRequests; ++i) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(config().maxBodyBytes);
      parser.header_limit(HttpServer::kMaxHeaderBytes);
      http::read(server, buffer, parser, ec);
      if (ec == http::error::body_limit || ec == http::error::header_limit) {
        // Refused with what was read of the head.
        (void)edgeError(parser.get(), http::status::payload_too_large, "Request size limit exceeded");
        break;
      }
      if (ec) break;
      const Request request = parser.release();
      readAsRoutes(request);
      if (!request.keep_alive()) break;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fuzz::fail("an exception from a request");
  }
  return 0;
}
