// HTTP request and response types of the gateway and small helpers to build JSON answers and
// read request targets. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace qm::gateway {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// A request as the routes see it: the parsed message and the client's address (the peer, or
// the first X-Forwarded-For entry when the peer is a trusted proxy).
struct Incoming {
  Request request;
  std::string clientAddress;
};

Response jsonResponse(const Request& request, http::status status, std::string body);
Response jsonResponse(const Request& request, http::status status, const nlohmann::json& body);
Response emptyResponse(const Request& request, http::status status);

// The path of a target without its query ("/rest/v1/rpc/fn?x=1" -> "/rest/v1/rpc/fn").
std::string_view targetPath(std::string_view target);
// A query parameter, percent-decoded; nullopt when absent.
std::optional<std::string> queryParam(std::string_view target, std::string_view name);
std::string percentDecode(std::string_view text);

// A header's value, or nullopt when the request has none.
std::optional<std::string> headerValue(const Request& request, std::string_view name);

}  // namespace qm::gateway
