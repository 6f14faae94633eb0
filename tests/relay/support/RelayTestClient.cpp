/*
 * Implements the client side of relay tests: plain HTTP requests, raw socket exchanges, REST calls
 * with default headers, a libpq connection for direct database reads and setting changes, and a
 * WebSocket client. All of them take the relay address and keys from RelayEnv::get, which reads
 * the environment once and aborts the process if a variable is missing. Each HTTP helper opens its
 * own connection and io_context per call and blocks until done. WsClient instead keeps one stream
 * and drives its io_context in bounded steps from next.
 */
#include "support/RelayTestClient.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>

#include "util/Hex.h"
#include "util/Uuid.h"

namespace qm::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

const RelayEnv& RelayEnv::get() {
  // A function-local static initialised by a lambda, so the environment is read on the first call
  // only and the abort happens then.
  static const RelayEnv env = [] {
    auto need = [](const char* name) {
      const char* v = std::getenv(name);
      if (v == nullptr || *v == '\0') {
        std::cerr << name << " is not set: run this test through scripts/with-relay\n";
        std::abort();
      }
      return std::string(v);
    };
    RelayEnv e;
    const std::string url = need("QUILLMERE_RELAY_URL");  // http://127.0.0.1:PORT
    const auto hostStart = url.find("//") + 2;
    const auto colon = url.rfind(':');
    e.host = url.substr(hostStart, colon - hostStart);
    e.port = url.substr(colon + 1);
    e.key = need("QUILLMERE_RELAY_KEY");
    e.keycard = need("QUILLMERE_CLIENT_KEYCARD");
    e.db = need("QUILLMERE_RELAY_DB");
    e.jwtSecret = need("QUILLMERE_RELAY_JWT_SECRET");
    return e;
  }();
  return env;
}

// With exceptions turned off, a body that is not JSON yields a discarded value instead of a throw,
// and is_discarded tells the two apart.
nlohmann::json HttpReply::json() const { return nlohmann::json::parse(body, nullptr, false); }

HttpReply httpRequest(const std::string& method, const std::string& target, const Headers& headers,
                      const std::string& body) {
  const auto& env = RelayEnv::get();
  asio::io_context io;
  beast::tcp_stream stream(io);
  // make_address accepts only a literal IP, so the relay URL has to name its host by address.
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address(env.host), static_cast<unsigned short>(std::stoi(env.port))));
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, env.host + ":" + env.port);
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  // Sets Content-Length from the body, so the headers passed in need not carry it.
  req.prepare_payload();
  stream.expires_after(std::chrono::seconds(20));
  boost::system::error_code writeError;
  http::write(stream, req, writeError);  // a refused large body may end the write early
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  // This read throws on failure, so a relay that closes without replying fails the calling test.
  http::read(stream, buffer, res);
  HttpReply reply;
  reply.status = static_cast<int>(res.result_int());
  for (const auto& f : res) {
    std::string name(f.name_string());
    // Names are lowercased so tests look headers up in lowercase, whatever case the relay sends.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[name] = std::string(f.value());
  }
  reply.body = res.body();
  return reply;
}

// Sends the bytes exactly as given, so a test can write requests no well-formed client would send.
// A failure to read any response comes back as status 0.
int rawStatus(const std::string& request) {
  const auto& env = RelayEnv::get();
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address(env.host), static_cast<unsigned short>(std::stoi(env.port))));
  boost::system::error_code ec;
  // The write error is ignored so that a reply sent before the relay stops reading is still read.
  asio::write(socket, asio::buffer(request), ec);  // the server may stop reading early
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res, ec);
  if (ec) return 0;
  return static_cast<int>(res.result_int());
}

std::string rawExchange(const std::string& request, std::chrono::milliseconds limit) {
  const auto& env = RelayEnv::get();
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address(env.host), static_cast<unsigned short>(std::stoi(env.port))));
  boost::system::error_code ec;
  asio::write(socket, asio::buffer(request), ec);
  // Read until the relay closes; a relay that keeps the connection open is cut off at `limit`.
  std::string received;
  std::array<char, 4096> chunk;
  // readMore re-arms itself from its own completion handler, so reading continues until an error,
  // end of stream included, stops the chain.
  std::function<void()> readMore = [&] {
    socket.async_read_some(asio::buffer(chunk), [&](boost::system::error_code readError, std::size_t n) {
      received.append(chunk.data(), n);
      if (!readError) readMore();
    });
  };
  readMore();
  // Returns when no work is left, which is after the close, or when limit runs out. received then
  // holds everything read so far.
  io.run_for(limit);
  return received;
}

std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest writes the SHA-256 into digest and its byte count into len, and only those len
  // bytes are hex-encoded.
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  return toHex(ByteView(digest, len));
}

std::string randomId() { return newUuidV4(); }

// Every REST call starts with the API key as both apikey and bearer token, a JSON content type,
// the public profile, and the client keycard. room, header and without then change this set.
RestCaller::RestCaller() {
  const auto& env = RelayEnv::get();
  headers_["apikey"] = env.key;
  headers_["authorization"] = "Bearer " + env.key;
  headers_["content-type"] = "application/json";
  headers_["content-profile"] = "public";
  headers_["x-quillmere-keycard"] = env.keycard;
  // Each caller looks like its own client address (the test relay trusts loopback as a proxy),
  // so failed-join counting of one test never blocks another.
  headers_["x-forwarded-for"] = "client-" + randomId();
}

// Returns *this so calls chain, as in caller().room(keys, device).rpc(...).
RestCaller& RestCaller::room(const RoomKeys& keys, const std::string& maskedDevice) {
  headers_["x-room-id"] = keys.roomId;
  headers_["x-relay-auth"] = keys.token();
  headers_["x-device-id"] = maskedDevice;
  return *this;
}

RestCaller& RestCaller::header(const std::string& name, const std::string& value) {
  headers_[name] = value;
  return *this;
}

// Removes a default, so a test can send a request that lacks, for example, the apikey header.
RestCaller& RestCaller::without(const std::string& name) {
  headers_.erase(name);
  return *this;
}

HttpReply RestCaller::rpc(const std::string& name, const nlohmann::json& args) const {
  return httpRequest("POST", "/rest/v1/rpc/" + name, headers_, args.dump());
}

HttpReply RestCaller::insert(const nlohmann::json& row) const {
  return httpRequest("POST", "/rest/v1/messages", headers_, row.dump());
}

// PQconnectdb returns a connection object even when connecting fails, so the status check is what
// detects the failure.
Db::Db() : conn_(PQconnectdb(RelayEnv::get().db.c_str())) {
  if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(std::string("db: ") + PQerrorMessage(conn_));
}

Db::~Db() { PQfinish(conn_); }

std::vector<std::vector<std::optional<std::string>>> Db::query(const std::string& sql,
                                                               const std::vector<std::string>& params) {
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  // Parameters go as text, with no type OIDs, lengths or formats, and the final 0 asks for text
  // results, so every value comes back as a string.
  PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0);
  const auto status = PQresultStatus(r);
  // COMMAND_OK covers statements that return no rows, like the upsert in setSetting. Any other
  // status becomes a runtime_error carrying the server's message.
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    std::string message = PQresultErrorMessage(r);
    PQclear(r);
    throw std::runtime_error("db: " + message);
  }
  std::vector<std::vector<std::optional<std::string>>> rows;
  for (int i = 0; i < PQntuples(r); ++i) {
    std::vector<std::optional<std::string>> row;
    for (int c = 0; c < PQnfields(r); ++c) {
      // SQL NULL becomes nullopt, kept apart from an empty string.
      if (PQgetisnull(r, i, c)) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(PQgetvalue(r, i, c));
      }
    }
    rows.push_back(std::move(row));
  }
  PQclear(r);
  return rows;
}

std::string Db::scalar(const std::string& sql, const std::vector<std::string>& params) {
  auto rows = query(sql, params);
  // An empty string stands for no row, no column or a NULL value alike, so callers cannot tell
  // these from a stored empty value.
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return {};
  return *rows[0][0];
}

void Db::setSetting(const std::string& key, const std::string& value) {
  // Inserts the key or, if it exists, overwrites its value.
  query("insert into qm_private.relay_settings (key, value) values ($1, $2) "
        "on conflict (key) do update set value = excluded.value",
        {key, value});
}

// Saves the current value before overwriting it so the destructor can restore it. A key with no
// row reads as empty, so an empty value is written back rather than the row being removed.
ScopedSetting::ScopedSetting(Db& db, std::string key, const std::string& value) : db_(db), key_(std::move(key)) {
  previous_ = db_.scalar("select value from qm_private.relay_settings where key = $1", {key_});
  db_.setSetting(key_, value);
}

ScopedSetting::~ScopedSetting() { db_.setSetting(key_, previous_); }

nlohmann::json WsFrame::json() const { return nlohmann::json::parse(data, nullptr, false); }

WsClient::WsClient(const std::string& query, const Headers& headers) : ws_(io_) {
  const auto& env = RelayEnv::get();
  beast::get_lowest_layer(ws_).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address(env.host), static_cast<unsigned short>(std::stoi(env.port))));
  // Adds the given headers to the upgrade request, so tests can send apikey or forwarded-for
  // headers with the handshake.
  ws_.set_option(beast::websocket::stream_base::decorator([headers](beast::websocket::request_type& req) {
    for (const auto& [k, v] : headers) req.set(k, v);
  }));
  beast::websocket::response_type response;
  boost::system::error_code ec;
  // Errors go into ec instead of throwing, so a refused upgrade leaves connected_ false and the
  // HTTP status in upgradeStatus_ for the test to check.
  ws_.handshake(response, env.host + ":" + env.port, "/realtime/v1/websocket?" + query, ec);
  upgradeStatus_ = static_cast<int>(response.result_int());
  connected_ = !ec;
}

// Closes the TCP socket directly, with no WebSocket close handshake, and ignores errors.
WsClient::~WsClient() {
  boost::system::error_code ec;
  beast::get_lowest_layer(ws_).socket().close(ec);
}

void WsClient::sendText(const std::string& text) {
  // The frame kind is a stream setting, so text and binary sends each set it before writing.
  ws_.text(true);
  ws_.write(asio::buffer(text));
}

void WsClient::sendBinary(const std::string& bytes) {
  ws_.binary(true);
  ws_.write(asio::buffer(bytes));
}

std::optional<WsFrame> WsClient::next(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Only one async_read is outstanding at a time: reading_ stays true until its handler runs, and
  // a read still pending when the deadline passes is reused by the next call.
  while (frames_.empty() && !closed_) {
    if (!reading_) {
      reading_ = true;
      ws_.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) {
        reading_ = false;
        if (ec) {
          closed_ = true;
          return;
        }
        // got_text describes the message just read, and the buffer is emptied so the next message
        // starts fresh.
        frames_.push_back(WsFrame{!ws_.got_text(), beast::buffers_to_string(buffer_.data())});
        buffer_.consume(buffer_.size());
      });
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // run_one_for leaves the io_context stopped once it runs out of work, so without restart the
    // later rounds would run nothing.
    io_.restart();
    // Runs at most one handler or waits until the deadline; the loop then rechecks frames_ and
    // closed_.
    io_.run_one_for(deadline - now);
  }
  if (frames_.empty()) return std::nullopt;
  WsFrame f = std::move(frames_.front());
  frames_.pop_front();
  return f;
}

// Skips binary frames and text frames of other events until a matching one arrives. Each wait gets
// only what remains of limit.
std::optional<nlohmann::json> WsClient::nextEvent(const std::string& event, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    auto f = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    if (!f) return std::nullopt;
    if (f->binary) continue;
    auto j = f->json();
    if (frameEvent(j) == event) return j;
  }
}

// Reads and discards frames until the connection ends or time runs out. Returns true only if a
// read failed, which includes a close.
bool WsClient::closedByServer(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!closed_ && std::chrono::steady_clock::now() < deadline) {
    next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  }
  return closed_;
}

std::string frameEvent(const nlohmann::json& frame) {
  // V2 frames are five-element arrays with the event fourth, and V1 frames are objects with an
  // event key. Anything else, a discarded non-JSON frame included, gives an empty string.
  if (frame.is_array() && frame.size() == 5 && frame[3].is_string()) return frame[3].get<std::string>();
  if (frame.is_object() && frame.contains("event")) return frame["event"].get<std::string>();
  return {};
}

nlohmann::json framePayload(const nlohmann::json& frame) {
  // The payload is the fifth element or the payload key; if it is missing, the result is JSON
  // null.
  if (frame.is_array() && frame.size() == 5) return frame[4];
  if (frame.is_object()) return frame.value("payload", nlohmann::json());
  return {};
}

}  // namespace qm::test
