// HTTP request and response types of the gateway and small helpers to build JSON answers and
// read request targets. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace qm::gateway {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// A request target read as an origin-form URL reference ("/rest/v1/rpc/fn?x=1"): its path and
// query parameters, percent-decoded ('+' in the query is a space).
class RequestTarget {
 public:
  // nullopt when the target is not such a reference (a '%' without two hex digits, a character
  // outside the URL grammar, a fragment): the request is malformed.
  static std::optional<RequestTarget> parse(std::string_view target);

  const std::string& path() const { return path_; }
  // The first parameter of that name (an empty text when it has no '='); nullopt when absent.
  std::optional<std::string> param(std::string_view name) const;

 private:
  std::string path_;
  std::vector<std::pair<std::string, std::string>> params_;
};

// A request as the routes see it: the parsed message, its target and the client's address (the
// peer, or the first X-Forwarded-For entry when the peer is a trusted proxy).
struct Incoming {
  Request request;
  RequestTarget target;
  std::string clientAddress;
};

Response jsonResponse(const Request& request, http::status status, std::string body);
Response jsonResponse(const Request& request, http::status status, const nlohmann::json& body);
Response emptyResponse(const Request& request, http::status status);

// A header's value, or nullopt when the request has none.
std::optional<std::string> headerValue(const Request& request, std::string_view name);

}  // namespace qm::gateway
