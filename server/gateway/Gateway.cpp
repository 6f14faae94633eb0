/*
 * Assembles the relay gateway. One HTTP server routes /auth/v1 and /rest/v1 requests and upgrades
 * realtime sockets, a database listener feeds notifications into the channel registry, and a
 * retention task runs alongside. start must finish before any of this runs: it loads the messages
 * table's columns, connects the listener, opens the port and only then spawns the listener,
 * retention and accept loops. Notifications on pgrst invalidate the cached catalog. Room
 * notifications either trigger an access recheck or announce inserted rows, reading large rows
 * back from the database.
 */
#include "Gateway.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/write.hpp>

#include "RestErrors.h"
#include "util/BoundedJson.h"
#include "util/Utf8.h"
#include "util/Log.h"
#include "util/Spawn.h"

namespace qm::gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// Realtime connection errors are plain HTTP answers before the upgrade, {"error": ...}.
asio::awaitable<void> refuseUpgrade(beast::tcp_stream& stream, const Request& req, http::status status,
                                    std::string message) {
  // The answer is built from a copy marked not keep-alive; the original request is left untouched.
  Request head = req;
  head.keep_alive(false);
  auto r = jsonResponse(head, status, nlohmann::json{{"error", message}});
  co_await http::async_write(stream, r, asio::as_tuple(asio::use_awaitable));
}

Response preflight(const Request& req) {
  // Preflight answers list the allowed methods and headers, which the browser may cache for 3600
  // seconds.
  auto r = emptyResponse(req, http::status::ok);
  r.set(http::field::access_control_allow_methods, "GET, POST, PATCH, PUT, DELETE, OPTIONS");
  r.set(http::field::access_control_allow_headers,
        "authorization, apikey, x-client-info, content-type, content-profile, accept-profile, prefer, "
        "x-supabase-api-version, x-quillmere-keycard, x-room-id, x-relay-auth, x-device-id");
  r.set(http::field::access_control_max_age, "3600");
  return r;
}

}  // namespace

// The listener subscribes to qm_realtime and pgrst, calling onNotification for each notification
// and onListenerReconnect after a reconnect. The server sends plain requests to route, and upgrade
// requests with their stream to upgrade.
Gateway::Gateway(asio::any_io_executor executor, RelayConfig config)
    : executor_(executor),
      config_(std::move(config)),
      auth_(config_),
      signups_(config_.signupLimit, config_.signupWindow),
      restCalls_(config_.addressLimit, config_.addressWindow),
      pool_(executor, config_.dbConninfo, config_.dbPoolSize),
      catalog_(pool_),
      rpc_(pool_, catalog_, config_),
      insert_(pool_, catalog_, config_),
      authRoutes_(pool_, config_, auth_, signups_),
      identities_(config_.maxSocketsPerIdentity),
      listener_(executor, config_.dbConninfo, {"qm_realtime", "pgrst"},
                [this](const PgNotification& n) { onNotification(n); }, [this] { onListenerReconnect(); }),
      retention_(pool_, config_.retentionInterval),
      server_(executor, config_, [this](const Incoming& in) { return route(in); },
              [this](beast::tcp_stream stream, Incoming in) { return upgrade(std::move(stream), std::move(in)); }) {}

asio::awaitable<std::uint16_t> Gateway::start() {
  // The column names and type names of public.messages, in table order, become the columns list of
  // every change payload.
  auto columns = co_await pool_.query(
      "select a.attname, t.typname from pg_catalog.pg_attribute a "
      "join pg_catalog.pg_type t on t.oid = a.atttypid "
      "where a.attrelid = 'public.messages'::regclass and a.attnum > 0 and not a.attisdropped order by a.attnum");
  // A missing table, or any failed query, ends start with an exception before the port opens.
  if (!columns.ok()) throw std::runtime_error("the relay schema is missing: " + columns.message());
  for (int i = 0; i < columns.rows(); ++i) messageColumns_.push_back(ColumnInfo{columns.value(i, 0), columns.value(i, 1)});
  // The listener is connected before the port opens, so notifications are being received before
  // any client can connect.
  co_await listener_.start();
  const std::uint16_t port = server_.listen();
  spawnDetached(executor_, listener_.run(), "RelayGateway: notification listener");
  spawnDetached(executor_, retention_.run(), "RelayGateway: retention");
  spawnDetached(executor_, server_.acceptLoop(), "RelayGateway: accept loop");
  co_return port;
}

asio::awaitable<Response> Gateway::route(const Incoming& in) {
  const Request& req = in.request;
  // Preflights are answered for any path, before the API key check.
  if (req.method() == http::verb::options) co_return preflight(req);
  const std::string& path = in.target.path();
  const bool auth = path.rfind("/auth/v1/", 0) == 0;
  const bool rest = path.rfind("/rest/v1/", 0) == 0;
  // Only these two prefixes are routed here; any other path gets 404 before the key is examined.
  if (!auth && !rest) co_return edgeError(req, http::status::not_found, "no Route matched with those values");
  // One key check covers both auth and REST routes, and a refusal is returned as it is.
  if (auto refused = auth_.checkApiKey(in, RequestAuth::nowSeconds())) co_return *refused;
  if (auth) co_return co_await authRoutes_.handle(in);
  co_return co_await this->rest(in);
}

asio::awaitable<Response> Gateway::rest(const Incoming& in) {
  const Request& req = in.request;
  // Answered like the database's own limits (P0001, the code in the message); clients pause
  // all their calls for an hour on it.
  if (!restCalls_.admit(in.clientAddress, AddressLimiter::Clock::now())) {
    co_return restError(req, http::status::bad_request, "P0001", "QM_IP_EMERGENCY_LIMIT");
  }
  // For example, /rest/v1/rpc/send_message leaves rpc/send_message.
  const std::string path = in.target.path().substr(std::string_view("/rest/v1/").size());
  // GET names its schema in accept-profile and every other method in content-profile; an absent
  // header passes.
  const auto profile = headerValue(req, req.method() == http::verb::get ? "accept-profile" : "content-profile");
  // The path, the schema and ?columns= name things in the database and are quoted back in
  // answers: bytes that are not UTF-8 make the request malformed, not a name that might exist.
  const auto columns = in.target.param("columns");
  if (!isStrictUtf8(path) || (profile && !isStrictUtf8(*profile)) || (columns && !isStrictUtf8(*columns))) {
    co_return restError(req, http::status::bad_request, "PGRST100",
                        "The request's path, schema or columns are not valid UTF-8");
  }
  // Only the public schema is served, and any other name gets 406 PGRST106.
  if (profile && *profile != "public") {
    co_return restError(req, http::status::not_acceptable, "PGRST106", "Invalid schema: " + *profile, std::nullopt,
                        "Only the following schemas are exposed: public");
  }
  // Resolving the caller may itself refuse the request, and that answer is returned unchanged.
  auto who = auth_.restCaller(req, RequestAuth::nowSeconds());
  if (auto* refused = std::get_if<Response>(&who)) co_return std::move(*refused);
  const Caller& caller = std::get<Caller>(who);

  const bool isRpc = path.rfind("rpc/", 0) == 0;
  const std::string name = isRpc ? path.substr(4) : path;
  // The name must be one segment: rpc/send_message gives send_message, while messages/x or a bare
  // rpc/ gets 404.
  if (name.empty() || name.find('/') != std::string::npos) {
    co_return edgeError(req, http::status::not_found, "no Route matched with those values");
  }
  // Only POST is served. For example, GET /rest/v1/messages passes every check above and then gets
  // 405 PGRST117.
  if (req.method() != http::verb::post) {
    co_return restError(req, http::status::method_not_allowed, "PGRST117",
                        "Unsupported HTTP method: " + std::string(req.method_string()));
  }
  // Names under rpc/ go to function calls, and any other name goes to inserts.
  if (isRpc) co_return co_await rpc_.handle(in, caller, name);
  co_return co_await insert_.handle(in, caller, name);
}

asio::awaitable<void> Gateway::upgrade(beast::tcp_stream stream, Incoming in) {
  const Request& req = in.request;
  // Only one upgrade path exists; any other gets 404 before the socket becomes a WebSocket.
  if (in.target.path() != "/realtime/v1/websocket") {
    co_await refuseUpgrade(stream, req, http::status::not_found, "no Route matched with those values");
    co_return;
  }
  auto key = in.target.param("apikey");
  // The apikey query parameter takes precedence over the header.
  if (!key) key = headerValue(req, "apikey");
  if (!key || !auth_.isApiKey(*key, RequestAuth::nowSeconds())) {
    co_await refuseUpgrade(stream, req, http::status::unauthorized, "Invalid API key");
    co_return;
  }
  // Without vsn the 1.0.0 serializer is used; only 1.0.0 and 2.0.0 are accepted.
  const std::string vsn = in.target.param("vsn").value_or("1.0.0");
  Serializer serializer;
  if (vsn == "1.0.0") {
    serializer = Serializer::V1;
  } else if (vsn == "2.0.0") {
    serializer = Serializer::V2;
  } else {
    co_await refuseUpgrade(stream, req, http::status::bad_request, "Unsupported serializer version " + vsn);
    co_return;
  }
  // Room credentials: upgrade headers, or query parameters of the same names for clients that
  // cannot set headers.
  auto credential = [&](const char* name) {
    auto v = headerValue(req, name);
    // An empty header counts as missing, so the query parameter is tried; an empty value from
    // either source ends up as no credential.
    if (!v || v->empty()) v = in.target.param(name);
    if (v && v->empty()) v.reset();
    return v;
  };
  RoomCredentials credentials{credential("x-room-id"), credential("x-relay-auth"), credential("x-device-id")};
  // The session is held by shared_ptr so that recheckAccess can later obtain one through
  // shared_from_this.
  auto session = std::make_shared<RealtimeSession>(std::move(stream), serializer, std::move(credentials),
                                                   RealtimeServices{registry_, identities_, pool_, auth_, config_});
  co_await session->run(std::move(in.request));
}

void Gateway::onNotification(const PgNotification& n) {
  // A pgrst notification only invalidates the catalog.
  if (n.channel == "pgrst") {
    catalog_.invalidate();
    return;
  }
  auto note = parseBoundedJson(n.payload);
  // Payloads that do not parse to an object with a string room_id are ignored.
  if (!note.is_object() || !note.contains("room_id") || !note["room_id"].is_string()) return;
  const std::string room = note["room_id"].get<std::string>();
  const std::string kind = note.value("t", "");
  // An access change makes every peer in the room recheck whether it may stay.
  if (kind == "access") {
    recheckAccess(registry_.peersIn(room));
    return;
  }
  if (kind != "insert") return;
  // Rooms with no peers are skipped before any large row would be read back.
  if (registry_.peersIn(room).empty()) return;
  const std::string commit = note.value("commit_timestamp", "");
  // A record carried in the note is delivered at once, with the table defaulting to messages.
  if (note.contains("record")) {
    registry_.deliverChange(room, "public", note.value("table", "messages"), commit, messageColumns_, note["record"]);
    return;
  }
  // Rows too large for a notification are read back. Later small rows of the room may then
  // arrive first; clients order by server_seq and created_at, not by arrival.
  spawnDetached(executor_, deliverLargeRow(room, note.value("id", ""), commit), "RelayGateway: large row delivery");
}

void Gateway::onListenerReconnect() {
  // The catalog is invalidated too, since pgrst notifications may also have been missed.
  catalog_.invalidate();
  // Access changes announced while the listener was away went unheard: check every channel.
  recheckAccess(registry_.peers());
}

void Gateway::recheckAccess(const std::vector<ChannelPeer*>& peers) {
  for (auto* peer : peers) {
    // Every peer in the registry is a live session (sessions leave it before they end).
    auto session = static_cast<RealtimeSession*>(peer)->shared_from_this();
    spawnDetached(executor_, RealtimeSession::recheckAccess(std::move(session)), "RelayGateway: realtime access recheck");
  }
}

// The parameters are taken by value because the coroutine is detached and outlives the
// notification it came from.
asio::awaitable<void> Gateway::deliverLargeRow(std::string room, std::string id, std::string commitTimestamp) {
  std::vector<std::optional<std::string>> params{id};
  auto r = co_await pool_.query("select qm_private.realtime_message($1::uuid)::text", std::move(params));
  // Nothing is delivered when the query fails or returns anything other than a single non-null
  // value.
  if (!r.ok() || r.rows() != 1 || r.isNull(0, 0)) co_return;
  const auto record = parseBoundedJson(r.value(0, 0));
  if (!record.is_object()) co_return;
  // The row goes through the same matching as inline records, with the table fixed to messages.
  registry_.deliverChange(room, "public", "messages", commitTimestamp, messageColumns_, record);
}

}  // namespace qm::gateway
